// spinbrake-editor-bench: what opening and painting the editor costs, and the
// memory the processor and the editor's images take.

#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

#include <iomanip>
#include <iostream>
#include <malloc.h>

namespace
{
    using Editor = SPINbrakeAudioProcessorEditor;

    // Opening the editor when its images are not in the cache: every PNG is decoded.
    void firstEditor (benchmark::State& state)
    {
        // The processor is made once, outside the loop. Only each editor's construction is timed,
        // together with its destruction at the end of the iteration.
        SPINbrakeAudioProcessor processor;
        for (auto _ : state)
        {
            state.PauseTiming();
            // The pause keeps the cache clearing out of the timing. The previous iteration's
            // editor is already gone, so its images are no longer held by it and the timed
            // constructor has to load them again.
            juce::ImageCache::releaseUnusedImages();
            state.ResumeTiming();
            Editor editor (processor);
            benchmark::DoNotOptimize (&editor);
        }
    }

    // Opening it again while the decoded images are still cached.
    void laterEditor (benchmark::State& state)
    {
        SPINbrakeAudioProcessor processor;
        // keepCached holds the decoded images for the whole run, so each timed editor finds them
        // in the cache.
        Editor keepCached (processor);
        for (auto _ : state)
        {
            Editor editor (processor);
            benchmark::DoNotOptimize (&editor);
        }
    }

    // One full paint of the window with the software renderer, children included.
    void paintEditor (benchmark::State& state, int width)
    {
        SPINbrakeAudioProcessor processor;
        Editor editor (processor);
        // The height follows the 1070:1470 design ratio: a width of 642 gives 882, and 1070 gives
        // 1470.
        editor.setSize (width, juce::roundToInt (width * 1470.0 / 1070.0));
        // The image is made once and is not cleared between iterations, so each paint draws over
        // the previous frame.
        juce::Image target (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            juce::Graphics g (target);
            editor.paintEntireComponent (g, false);
        }
        // A plain count, not a rate: 642 × 882 = 566,244 pixels, or 1070 × 1470 = 1,572,900.
        state.counters["pixels"] = (double) editor.getWidth() * editor.getHeight();
    }

    // Only the base plate, stretched over the window: the floor for a full paint.
    void paintPlateOnly (benchmark::State& state, int width)
    {
        // The plate is fetched once before timing, so the loop measures only the scaled draw.
        const auto plate = juce::ImageCache::getFromMemory (BinaryData::spinbrakebaseplatecleanv2_png,
                                                            BinaryData::spinbrakebaseplatecleanv2_pngSize);
        const auto height = juce::roundToInt (width * 1470.0 / 1070.0);
        juce::Image target (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

        for (auto _ : state)
        {
            juce::Graphics g (target);
            g.drawImage (plate, juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height));
        }
    }

    // One child on its own, to see where a paint's time goes.
    template <typename Child>
    void paintChild (benchmark::State& state, int width, int childIndex)
    {
        SPINbrakeAudioProcessor processor;
        Editor editor (processor);
        editor.setSize (width, juce::roundToInt (width * 1470.0 / 1070.0));

        Child* child = nullptr;
        // seen++ compares before it increments, so childIndex 0 selects the first child of type
        // Child in child order.
        int seen = 0;
        for (auto* c : editor.getChildren())
            if (auto* typed = dynamic_cast<Child*> (c))
                if (seen++ == childIndex)
                    child = typed;

        // The target is sized to the child alone, so each paint covers only that child and
        // whatever it contains.
        juce::Image target (juce::Image::ARGB, child->getWidth(), child->getHeight(), true, juce::SoftwareImageType());
        for (auto _ : state)
        {
            juce::Graphics g (target);
            child->paintEntireComponent (g, false);
        }
    }

    // Registration runs during static initialisation, before main calls Initialize. The bool gives
    // the lambda somewhere to run.
    const bool registered = [] {
        // The run is fixed at five iterations instead of a count the library chooses.
        benchmark::RegisterBenchmark ("editor/construct/first", firstEditor)->Unit (benchmark::kMillisecond)->Iterations (5);
        benchmark::RegisterBenchmark ("editor/construct/cached", laterEditor)->Unit (benchmark::kMillisecond);
        for (auto width : { 642, 1070 })
        {
            const auto w = std::to_string (width);
            benchmark::RegisterBenchmark (("editor/paint/" + w).c_str(), paintEditor, width)->Unit (benchmark::kMillisecond);
            benchmark::RegisterBenchmark (("editor/paint-plate-only/" + w).c_str(), paintPlateOnly, width)->Unit (benchmark::kMillisecond);
            // Index 0 is the first ImageKnob the editor added, which is the stop knob.
            benchmark::RegisterBenchmark (("editor/paint-knob/" + w).c_str(), paintChild<Editor::ImageKnob>, width, 0)->Unit (benchmark::kMillisecond);
            benchmark::RegisterBenchmark (("editor/paint-button/" + w).c_str(), paintChild<Editor::TransportButton>, width, 0)->Unit (benchmark::kMillisecond);
            // The transport button derives from juce::Button, not ImageButton, so the first
            // ImageButton is the maker badge.
            benchmark::RegisterBenchmark (("editor/paint-badge/" + w).c_str(), paintChild<juce::ImageButton>, width, 0)->Unit (benchmark::kMillisecond);
        }
        return true;
    }();

    // From glibc's mallinfo2: uordblks is the bytes in allocated arena chunks, and hblkhd is the
    // bytes in mmapped blocks. Large allocations such as the rings are counted as well.
    size_t heapInUse()
    {
        const auto info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }

    size_t decodedBytes (const juce::Image& image)
    {
        // lineStride includes any row padding, so the result is the bytes the decoded image
        // occupies rather than width × height × pixel size.
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        return (size_t) data.lineStride * (size_t) image.getHeight();
    }

    void printMemoryReport()
    {
        std::cout << std::fixed << std::setprecision (2) << "\nMemory\n";
        for (auto rate : { 48000.0, 96000.0 })
        {
            SPINbrakeAudioProcessor processor;
            // Only the heap growth across prepareToPlay is counted, on a fresh processor for each
            // rate.
            const auto before = heapInUse();
            processor.prepareToPlay (rate, 512);
            const auto after = heapInUse();
            // This is two channels of ringLength floats. For example, 384000 samples per ring come
            // to 2 × 384000 × 4 bytes = 3.07 MB.
            const auto ringBytes = 2.0 * processor.getEngineSnapshot().ringLength * sizeof (float);
            std::cout << "  prepareToPlay at " << rate << " Hz allocates " << (double) (after - before) / 1.0e6 << " MB"
                      << " (two eight-second rings: " << ringBytes / 1.0e6 << " MB)\n";
        }

        // clang-format off
        struct Entry { const char* name; const char* data; int size; };
        const Entry images[] = {
            { "base plate",     BinaryData::spinbrakebaseplatecleanv2_png,    BinaryData::spinbrakebaseplatecleanv2_pngSize },
            { "stop knob",      BinaryData::spinbrakestopspeedknobv1_png,     BinaryData::spinbrakestopspeedknobv1_pngSize },
            { "start knob",     BinaryData::spinbrakestartspeedknobv1_png,    BinaryData::spinbrakestartspeedknobv1_pngSize },
            { "released",       BinaryData::spinbrakestartstopreleasedv1_png, BinaryData::spinbrakestartstopreleasedv1_pngSize },
            { "pressed-a",      BinaryData::spinbrakestartstoppressedav1_png, BinaryData::spinbrakestartstoppressedav1_pngSize },
            { "pressed-b",      BinaryData::spinbrakestartstoppressedbv1_png, BinaryData::spinbrakestartstoppressedbv1_pngSize },
            { "maker badge",    BinaryData::spinbrakeloomhausbadgev1_png,     BinaryData::spinbrakeloomhausbadgev1_pngSize },
            { "designer badge", BinaryData::spinbrakevantorbadgev1_png,       BinaryData::spinbrakevantorbadgev1_pngSize },
        };
        // clang-format on

        size_t total = 0, embedded = 0;
        for (const auto& entry : images)
        {
            // The image is decoded or taken from the cache. total adds its decoded size, and
            // embedded adds the size of the compressed PNG.
            const auto image = juce::ImageCache::getFromMemory (entry.data, entry.size);
            total += decodedBytes (image);
            embedded += (size_t) entry.size;
        }
        std::cout << "  decoded editor images: " << (double) total / 1.0e6 << " MB (embedded PNG data: " << (double) embedded / 1.0e6 << " MB)\n";
    }
}

int main (int argc, char** argv)
{
    // The framework's GUI and message machinery must exist before any component or image cache is
    // used. It is torn down when main returns, after Shutdown.
    juce::ScopedJuceInitialiser_GUI framework;

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // The default console reporter is used here, and the memory report follows the benchmark
    // table.
    benchmark::RunSpecifiedBenchmarks();
    printMemoryReport();
    benchmark::Shutdown();
    return 0;
}
