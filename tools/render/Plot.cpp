/*
 * Draws the render's diagnostic figure. PlotRecorder collects, per bucket of samples, the lowest
 * and highest value, the sum of squares and the sample count of input and output, plus a thinned
 * series of read-speed and gain points taken from engine snapshots. drawPlot reads that data once
 * the render is done and paints three stacked panels on one time axis (input, output, motion),
 * shading engaged stretches and the tail, marking each engage and release with a dashed line
 * labelled through placeMarkerLabels, adding a legend and, when ramps would be only a few pixels
 * wide, a row of close-ups below.
 */
#include "Plot.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace spinbrake::render
{
    namespace
    {
        // Caps the number of buckets per envelope: the bucket size grows with the render length so
        // memory stays bounded.
        constexpr juce::int64 maxBuckets = 16384;

        /** Ramps narrower than this in the overview get close-ups. */
        constexpr double minRampPixels = 60.0;
        // Extra image height added below the main figure when close-ups are drawn; the close-up
        // row itself gets 40 pixels less.
        constexpr float closeUpRowHeight = 300.0f;
        // At most this many close-ups; the row title says when there were more moments than
        // panels.
        constexpr size_t maxCloseUps = 4;

        // Labels are written as UTF-8 byte strings and converted here, so non-ASCII characters
        // survive.
        juce::String utf8 (const char* text)
        {
            return juce::String (juce::CharPointer_UTF8 (text));
        }

        namespace colours
        {
            // clang-format off
            const juce::Colour background  { 0xffffffff };
            const juce::Colour panel       { 0xfff6f7f9 };
            const juce::Colour frame       { 0xffc9ced6 };
            const juce::Colour grid        { 0xffe2e5ea };
            const juce::Colour text        { 0xff1f2328 };
            const juce::Colour mutedText   { 0xff5c6570 };
            const juce::Colour inputPeak   { 0xffa8c0db };
            const juce::Colour inputRms    { 0xff4f78a6 };
            const juce::Colour outputPeak  { 0xff9ab3cf };
            const juce::Colour outputRms   { 0xff27537f };
            const juce::Colour speed       { 0xffe0702c };
            const juce::Colour gain        { 0xff7a52b3 };
            const juce::Colour engage      { 0xffc0392b };
            const juce::Colour release     { 0xff1e8f4e };
            const juce::Colour tail        { 0xff8a939e };
            // clang-format on
        }

        /** A tick spacing of 1, 2 or 5 times a power of ten that gives at most `maxTicks` intervals. */
        double niceStep (double range, int maxTicks)
        {
            // A non-positive range gives 1, which also keeps the log10 below defined.
            if (range <= 0.0)
                return 1.0;

            // Starts at the power of ten just below range / maxTicks and tries 1, 2 and 5 of it
            // before moving up a decade. Example: 37 s with 16 ticks gives 2.31, so magnitude 1;
            // 37 / 1 and 37 / 2 exceed 16, 37 / 5 = 7.4 does not, so the step is 5.
            auto magnitude = std::pow (10.0, std::floor (std::log10 (range / maxTicks)));

            for (;;)
            {
                for (auto factor : { 1.0, 2.0, 5.0 })
                    if (range / (factor * magnitude) <= maxTicks)
                        return factor * magnitude;

                magnitude *= 10.0;
            }
        }

        juce::String secondsLabel (double seconds, double step)
        {
            // Decimals are ceil(-log10 step), held to 0 to 6: a step of 5 gives 0, 0.2 gives 1,
            // 0.05 gives 2. The 1e-9 keeps a step of exactly 0.1 at one decimal when log10 lands a
            // hair past -1.
            const auto decimals = juce::jlimit (0, 6, (int) std::ceil (-std::log10 (step) - 1.0e-9));
            return juce::String (seconds, decimals) + " s";
        }

        // Measures by laying out the glyphs, counting whitespace, so title boxes and label widths
        // match what drawText will show.
        float textWidth (const juce::Font& font, const juce::String& text)
        {
            juce::GlyphArrangement glyphs;
            glyphs.addLineOfText (font, text, 0.0f, 0.0f);
            return glyphs.getBoundingBox (0, -1, true).getWidth();
        }

        /** Maps the samples from `origin` to `origin + span` onto a panel's width. */
        struct TimeAxis
        {
            float left, width;
            // origin and span are in samples; span may start before sample 0 or run past the end
            // in a close-up.
            juce::int64 origin, span;

            float x (double position) const noexcept
            {
                // A span below 1 is treated as 1, so an empty axis puts everything at left.
                // Example: left 92, width 1000, origin 0, span 480000: sample 240000 maps to 592.
                return left + width * (float) ((position - (double) origin) / (double) juce::jmax<juce::int64> (1, span));
            }
        };

        /** Draws a waveform as the min/max envelope of each pixel column, with the
            column's RMS level as a darker band inside it, so loudness reads at a glance. */
        void drawEnvelope (juce::Graphics& g, const PlotRecorder::Envelope& envelope, juce::int64 bucketSize,
                           const TimeAxis& axis, juce::Rectangle<float> area, juce::Colour peakColour, juce::Colour rmsColour)
        {
            const auto numBuckets = (juce::int64) envelope.lowest.size();
            const auto centre = area.getCentreY();
            // Leaves a 4-pixel margin above and below so a full-scale peak does not touch the
            // frame.
            const auto halfHeight = area.getHeight() * 0.5f - 4.0f;
            const auto columns = (int) std::ceil (area.getWidth());

            for (int column = 0; column < columns; ++column)
            {
                // The samples under this pixel column, in buckets; at least one bucket.
                const auto from = (double) axis.origin + (double) column / area.getWidth() * (double) axis.span;
                // The column's samples run from from to to. Example: width 1000, span 2,880,000,
                // bucketSize 176: column 0 covers 0 to 2880, so buckets 0 to 16; when a column is
                // narrower than a bucket, last = first + 1 keeps one.
                const auto to = (double) axis.origin + (double) (column + 1) / area.getWidth() * (double) axis.span;
                auto first = (juce::int64) std::floor (from / (double) bucketSize);
                auto last = juce::jmax (first + 1, (juce::int64) std::ceil (to / (double) bucketSize));
                // Columns left of sample 0, as a close-up starting before the render has, are left
                // empty.
                if (from < 0.0)
                    continue;

                // Clamped to the recorded buckets; a column past the end ends up with first ==
                // last and draws nothing.
                first = juce::jlimit<juce::int64> (0, numBuckets, first);
                last = juce::jlimit<juce::int64> (0, numBuckets, last);

                auto lowest = std::numeric_limits<float>::max();
                auto highest = std::numeric_limits<float>::lowest();
                double sumOfSquares = 0.0;
                juce::int64 count = 0;

                for (auto b = first; b < last; ++b)
                {
                    lowest = juce::jmin (lowest, envelope.lowest[(size_t) b]);
                    highest = juce::jmax (highest, envelope.highest[(size_t) b]);
                    sumOfSquares += envelope.sumOfSquares[(size_t) b];
                    count += envelope.count[(size_t) b];
                }

                // Buckets never written keep lowest above highest and a count of 0, so columns
                // made only of them are skipped.
                if (lowest > highest || count == 0)
                    continue;

                const auto x = area.getX() + (float) column;
                // Peaks are clamped to ±1 and y grows downward, so the highest value gives top.
                const auto top = centre - halfHeight * juce::jlimit (-1.0f, 1.0f, highest);
                const auto bottom = centre - halfHeight * juce::jlimit (-1.0f, 1.0f, lowest);
                g.setColour (peakColour);
                // At least one pixel tall, so a silent column still shows as a line at the centre.
                g.fillRect (juce::Rectangle<float> (x, top, 1.0f, juce::jmax (1.0f, bottom - top)));

                // RMS comes from the pooled sums of every channel and bucket under the column,
                // capped at full scale.
                const auto rms = juce::jmin (1.0f, (float) std::sqrt (sumOfSquares / (double) count));
                // The RMS band is symmetric about the centre but kept inside the peak bar.
                const auto rmsTop = juce::jmax (top, centre - halfHeight * rms);
                const auto rmsBottom = juce::jmin (bottom, centre + halfHeight * rms);
                g.setColour (rmsColour);
                g.fillRect (juce::Rectangle<float> (x, rmsTop, 1.0f, juce::jmax (1.0f, rmsBottom - rmsTop)));
            }
        }

        void drawPanelFrame (juce::Graphics& g, juce::Rectangle<float> area)
        {
            g.setColour (colours::frame);
            g.drawRect (area, 1.0f);
        }

        void drawPanelTitle (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title)
        {
            const auto font = g.getCurrentFont().withHeight (15.0f).withStyle (juce::Font::bold);
            // The box is sized from the measured title plus 12 pixels of padding, placed 8 pixels
            // in from the panel's corner.
            const auto box = juce::Rectangle<float> (area.getX() + 8.0f, area.getY() + 5.0f, textWidth (font, title) + 12.0f, 21.0f);
            // Translucent, so the waveform under the title still shows faintly.
            g.setColour (colours::panel.withAlpha (0.85f));
            g.fillRect (box);
            g.setColour (colours::text);
            g.setFont (font);
            g.drawText (title, box.reduced (6.0f, 0.0f), juce::Justification::centredLeft, false);
        }

        void drawYLabels (juce::Graphics& g, juce::Rectangle<float> area,
                          std::initializer_list<std::pair<float, const char*>> labels, float minValue, float maxValue)
        {
            g.setFont (g.getCurrentFont().withHeight (13.0f).withStyle (juce::Font::plain));

            for (const auto& [value, text] : labels)
            {
                // Maps value linearly from minValue at the bottom to maxValue at the top, inside
                // the same 4-pixel margins as the curves. Example: 0.5 on a 0 to 1 panel lands
                // halfway between them.
                const auto y = area.getBottom() - 4.0f - (area.getHeight() - 8.0f) * (value - minValue) / (maxValue - minValue);
                g.setColour (colours::grid);
                g.drawHorizontalLine ((int) std::round (y), area.getX(), area.getRight());
                g.setColour (colours::mutedText);
                g.drawText (utf8 (text), juce::Rectangle<float> (area.getX() - 46.0f, y - 8.0f, 40.0f, 16.0f),
                            juce::Justification::centredRight, false);
            }
        }

        /** Draws the read speed and gain as curves from 0 (bottom) to 1 (top) of `area`. */
        void drawMotion (juce::Graphics& g, const std::vector<PlotRecorder::MotionPoint>& points, const TimeAxis& axis,
                         juce::int64 end, juce::Rectangle<float> area, float thickness)
        {
            // Same mapping as drawYLabels with a fixed 0 to 1 range; values above 1 leave the area
            // and are clipped.
            const auto yFor = [&area] (float value) { return area.getBottom() - 4.0f - (area.getHeight() - 8.0f) * value; };

            // The clip is undone when the saved state goes out of scope, so close-ups can draw
            // titles and frames outside it afterwards.
            juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (area.toNearestInt());

            // Gain is stroked first so the speed curve, 0.4 pixels thicker, lies on top where they
            // meet.
            for (const auto isSpeed : { false, true })
            {
                juce::Path path;

                for (size_t i = 0; i < points.size(); ++i)
                {
                    const auto value = isSpeed ? points[i].motion.speed : points[i].motion.gain;
                    // Positions past end are pulled back to end, so points beyond a close-up's
                    // window do not stretch the curve.
                    const auto x = axis.x ((double) juce::jmin (points[i].position, end));
                    i == 0 ? path.startNewSubPath (x, yFor (value)) : path.lineTo (x, yFor (value));
                }

                if (! points.empty())
                {
                    const auto& lastPoint = points.back();
                    // Holds the last recorded value out to end, since the final point may come
                    // before it.
                    path.lineTo (axis.x ((double) end), yFor (isSpeed ? lastPoint.motion.speed : lastPoint.motion.gain));
                }

                g.setColour (isSpeed ? colours::speed : colours::gain);
                g.strokePath (path, juce::PathStrokeType (isSpeed ? thickness + 0.4f : thickness,
                                                          juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
        }

        /** One row explaining every colour of the figure, outside the panels. */
        void drawLegend (juce::Graphics& g, juce::Rectangle<float> row, bool hasTail)
        {
            // The three swatch shapes: a filled box, a solid line, and a short vertical dashed
            // line like the marker lines.
            enum class Swatch
            {
                box,
                line,
                dashes
            };
            struct Item
            {
                Swatch swatch;
                juce::Colour colour;
                const char* label;
            };

            // clang-format off
            std::vector<Item> items {
                { Swatch::box,    colours::inputPeak,                "peaks (lowest to highest sample)" },
                { Swatch::box,    colours::inputRms,                 "RMS level" },
                { Swatch::line,   colours::speed,                    "read speed (1 = normal)" },
                { Swatch::line,   colours::gain,                     "gain" },
                { Swatch::box,    colours::engage.withAlpha (0.18f), "Start / Stop engaged" },
                { Swatch::dashes, colours::engage,                   "stop" },
                { Swatch::dashes, colours::release,                  "restart" },
            };
            // clang-format on

            if (hasTail)
                items.push_back ({ Swatch::box, colours::tail.withAlpha (0.3f), "tail after the input" });

            const auto font = g.getCurrentFont().withHeight (14.0f).withStyle (juce::Font::plain);
            g.setFont (font);
            auto x = row.getX();
            const auto y = row.getCentreY();

            // Items run left to right on one row; each advances x by the swatch, 6 pixels, the
            // measured label and 20 pixels.
            for (const auto& item : items)
            {
                constexpr float swatch = 22.0f;
                g.setColour (item.colour);

                if (item.swatch == Swatch::box)
                {
                    g.fillRect (juce::Rectangle<float> (x, y - 7.0f, swatch, 14.0f));
                    g.setColour (colours::frame);
                    g.drawRect (juce::Rectangle<float> (x, y - 7.0f, swatch, 14.0f), 1.0f);
                }
                else if (item.swatch == Swatch::line)
                {
                    g.fillRect (juce::Rectangle<float> (x, y - 1.5f, swatch, 3.0f));
                }
                else
                {
                    const float dashes[] = { 4.0f, 3.0f };
                    g.drawDashedLine (juce::Line<float> (x + swatch * 0.5f, y - 8.0f, x + swatch * 0.5f, y + 8.0f), dashes, 2, 1.6f);
                }

                x += swatch + 6.0f;
                const auto label = utf8 (item.label);
                const auto labelWidth = textWidth (font, label);
                g.setColour (colours::text);
                g.drawText (label, juce::Rectangle<float> (x, row.getY(), labelWidth + 4.0f, row.getHeight()),
                            juce::Justification::centredLeft, false);
                x += labelWidth + 20.0f;
            }
        }

        /** The stretch of samples a close-up of one engage or release shows: a little
            before it, and the whole ramp it starts with some room after. */
        TimeAxis zoomAxis (const PlotDescription& description, const PlotDescription::Marker& marker,
                           double sampleRate, juce::Rectangle<float> area)
        {
            // The ramp that follows the marker, in samples: the stop time for an engage, the start
            // time for a release.
            const auto ramp = (double) (marker.engage ? description.stopSeconds : description.startSeconds) * sampleRate;
            // Example: a 2 s stop at 48 kHz is 96000 samples, so 26400 samples are shown before
            // the marker and 122400 after, a span of 148800, about 3.1 s.
            const auto before = (juce::int64) (0.25 * ramp + 0.05 * sampleRate);
            const auto after = (juce::int64) (1.25 * ramp + 0.05 * sampleRate);
            return { area.getX(), area.getWidth(), marker.position - before, before + after };
        }

        /** A row of close-ups, one per engage or release (the first few), each showing
            the output and the read speed and gain over its ramp. */
        void drawCloseUps (juce::Graphics& g, const PlotRecorder& recorder, const PlotDescription& description,
                           const std::vector<PlotRecorder::MotionPoint>& motion, juce::Rectangle<float> row)
        {
            const auto rate = recorder.getSampleRate();
            // Close-ups go to the first markers in order, no more than maxCloseUps of them.
            const auto count = juce::jmin (maxCloseUps, description.markers.size());
            constexpr float gap = 18.0f;
            // The gaps are taken out first and the rest split evenly. Example: 1000 pixels and 3
            // panels give (1000 − 36) / 3 ≈ 321 pixels each.
            const auto panelWidth = (row.getWidth() - gap * (float) (count - 1)) / (float) count;
            const auto rowTitle = count < description.markers.size()
                                    ? "Close-ups of the first " + juce::String ((int) count) + " of "
                                          + juce::String ((int) description.markers.size()) + " moments: output, read speed and gain"
                                    : juce::String ("Close-ups: output, read speed and gain");

            g.setColour (colours::text);
            g.setFont (g.getCurrentFont().withHeight (16.0f).withStyle (juce::Font::bold));
            g.drawText (rowTitle, row.removeFromTop (28.0f), juce::Justification::centredLeft, false);
            row.removeFromTop (6.0f);

            for (size_t i = 0; i < count; ++i)
            {
                const auto& marker = description.markers[i];
                // Each panel leaves 22 pixels below it for the start and end time labels.
                const juce::Rectangle<float> area (row.getX() + (float) i * (panelWidth + gap), row.getY(), panelWidth, row.getHeight() - 22.0f);
                const auto axis = zoomAxis (description, marker, rate, area);
                const auto end = axis.origin + axis.span;

                g.setColour (colours::panel);
                g.fillRect (area);

                {
                    juce::Graphics::ScopedSaveState clip (g);
                    g.reduceClipRegion (area.toNearestInt());

                    // Engaged stretches and the tail, as in the overview.
                    for (size_t m = 0; m < description.markers.size(); ++m)
                    {
                        if (! description.markers[m].engage)
                            continue;

                        // An engaged stretch lasts until the next marker, or to the end of the
                        // render when none follows.
                        const auto to = m + 1 < description.markers.size() ? description.markers[m + 1].position : description.totalSamples;
                        g.setColour (colours::engage.withAlpha (0.06f));
                        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (axis.x ((double) description.markers[m].position), area.getY(),
                                                                                axis.x ((double) to), area.getBottom()));
                    }

                    if (description.totalSamples > description.inputSamples)
                    {
                        g.setColour (colours::tail.withAlpha (0.12f));
                        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (axis.x ((double) description.inputSamples), area.getY(),
                                                                                area.getRight(), area.getBottom()));
                    }

                    // Only the output is shown in close-ups; the input waveform appears in the
                    // overview alone.
                    drawEnvelope (g, recorder.getOutput(), recorder.getBucketSize(), axis, area, colours::outputPeak, colours::outputRms);

                    // Every moment inside the close-up is marked, not only its own: a
                    // restart that comes while the stop still runs shows where it starts.
                    const float dashes[] = { 6.0f, 4.0f };

                    for (const auto& other : description.markers)
                    {
                        g.setColour (other.engage ? colours::engage : colours::release);
                        const auto x = axis.x ((double) other.position);
                        g.drawDashedLine (juce::Line<float> (x, area.getY(), x, area.getBottom()), dashes, 2, 1.6f);
                    }
                }

                // The curves stop at the window's end or the render's end, whichever comes first;
                // drawMotion clips to the panel itself.
                drawMotion (g, motion, axis, juce::jmin (end, description.totalSamples), area, 2.0f);
                g.setColour (colours::frame);
                g.drawRect (area, 1.0f);

                const auto seconds = (double) marker.position / rate;
                const auto ramp = marker.engage ? description.stopSeconds : description.startSeconds;
                // Names the moment, its time to three decimals and its ramp length in seconds.
                drawPanelTitle (g, area, juce::String (marker.engage ? "stop at " : "restart at ") + juce::String (seconds, 3) + " s (" + juce::String (ramp, 2) + " s)");

                g.setColour (colours::mutedText);
                g.setFont (g.getCurrentFont().withHeight (13.0f).withStyle (juce::Font::plain));
                const auto labels = juce::Rectangle<float> (area.getX(), area.getBottom() + 4.0f, area.getWidth(), 16.0f);
                // The left and right labels give the window's first and last time, which may be
                // negative or past the render's end.
                g.drawText (juce::String ((double) axis.origin / rate, 3) + " s", labels, juce::Justification::centredLeft, false);
                g.drawText (juce::String ((double) end / rate, 3) + " s", labels, juce::Justification::centredRight, false);
            }
        }
    }

    //==============================================================================
    std::vector<MarkerLabel> placeMarkerLabels (const std::vector<PlotDescription::Marker>& markers, const std::vector<float>& xs,
                                                double sampleRate, float left, float right,
                                                const std::function<float (const juce::String&)>& widthOf)
    {
        constexpr float spacing = 6.0f;
        std::vector<MarkerLabel> labels;
        // Index in labels of the last label placed in each of the two rows, -1 while a row is
        // empty.
        int lastInRow[2] = { -1, -1 };

        const auto secondsAt = [&] (size_t i) { return juce::String ((double) markers[i].position / sampleRate, 3); };

        for (size_t i = 0; i < markers.size(); ++i)
        {
            MarkerLabel label;
            label.text = utf8 (markers[i].engage ? "stop " : "restart ") + secondsAt (i) + " s";
            label.width = widthOf (label.text);
            // Centred on the marker's x, then pushed inside [left, right − width] so labels at the
            // edges stay in the figure.
            label.x = juce::jlimit (left, right - label.width, xs[i] - label.width * 0.5f);
            label.firstMarker = i;

            // An empty row reports an end far to the left, so any label fits in it; the first
            // marker therefore always gets row 0, and labels is never empty when merging.
            const auto endOf = [&labels] (int index) { return index < 0 ? -1.0e9f : labels[(size_t) index].x + labels[(size_t) index].width; };
            // Row 0 is tried first, then row 1, each needing 6 pixels clear after its last label.
            // Example: 100-pixel labels for markers 30 pixels apart put the first in row 0, the
            // second in row 1, and merge the third.
            const auto row = label.x >= endOf (lastInRow[0]) + spacing ? 0 : (label.x >= endOf (lastInRow[1]) + spacing ? 1 : -1);

            if (row >= 0)
            {
                label.row = row;
                lastInRow[row] = (int) labels.size();
                labels.push_back (label);
                continue;
            }

            // No room in either row: the moment joins the previous moment's label (the
            // last in its row), which then names the run of moments it covers. It only
            // grows to the right, where its row has nothing yet.
            auto& merged = labels.back();
            // The merged label keeps its x and row; its text becomes a count and the range from
            // its first moment to this one.
            ++merged.numMarkers;
            merged.text = juce::String (merged.numMarkers) + " moments " + secondsAt (merged.firstMarker)
                        + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93")) + secondsAt (i) + " s";
            // Grows to fit the new text but never past right.
            merged.width = juce::jmin (juce::jmax (merged.width, widthOf (merged.text)), right - merged.x);
        }

        return labels;
    }

    Motion motionFor (const StopStartEngine::Snapshot& snapshot) noexcept
    {
        // A snapshot's read speed and gain, as StopStartEngine::motionAt computes them from its
        // state, ramp progress and stop time.
        return StopStartEngine::motionAt (snapshot.state, snapshot.rampProgress, snapshot.stopTimeSeconds);
    }

    //==============================================================================
    PlotRecorder::PlotRecorder (double rate, juce::int64 maxSamples)
        : sampleRate (rate),
          bucketSize (juce::jmax<juce::int64> (1, (maxSamples + maxBuckets - 1) / maxBuckets))
    {
        // One more bucket than whole buckets fit in maxSamples. Example: 2,880,000 samples give
        // bucketSize ceil(2,880,000 / 16384) = 176 and 2,880,000 / 176 + 1 = 16364 buckets.
        const auto numBuckets = (size_t) (juce::jmax<juce::int64> (1, maxSamples) / bucketSize + 1);

        for (auto* envelope : { &input, &output })
        {
            // Extreme start values let the first sample replace them; buckets never written keep
            // lowest above highest, which drawEnvelope skips.
            envelope->lowest.assign (numBuckets, std::numeric_limits<float>::max());
            envelope->highest.assign (numBuckets, std::numeric_limits<float>::lowest());
            envelope->sumOfSquares.assign (numBuckets, 0.0);
            envelope->count.assign (numBuckets, 0);
        }

        // The motion curve starts with a point at sample 0 holding a default Motion.
        motion.push_back ({ 0, {} });
    }

    void PlotRecorder::add (Envelope& envelope, const float* const* channels, int numChannels,
                            juce::int64 position, int numSamples)
    {
        const auto numBuckets = (juce::int64) envelope.lowest.size();

        for (int i = 0; i < numSamples; ++i)
        {
            const auto bucket = (position + i) / bucketSize;

            // Buckets only grow with i, so the first sample past the recorded range ends the call.
            if (bucket >= numBuckets)
                return;

            auto& lowest = envelope.lowest[(size_t) bucket];
            auto& highest = envelope.highest[(size_t) bucket];
            auto& sumOfSquares = envelope.sumOfSquares[(size_t) bucket];

            // Channels are pooled: one minimum and maximum over all of them, and a count of
            // numChannels per frame so the RMS averages every sample.
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const auto x = channels[ch][i];
                lowest = juce::jmin (lowest, x);
                highest = juce::jmax (highest, x);
                sumOfSquares += (double) x * (double) x;
            }

            envelope.count[(size_t) bucket] += numChannels;
        }
    }

    void PlotRecorder::addInput (const float* const* channels, int numChannels, juce::int64 position, int numSamples)
    {
        add (input, channels, numChannels, position, numSamples);
    }

    void PlotRecorder::addOutput (const float* const* channels, int numChannels, juce::int64 position, int numSamples)
    {
        add (output, channels, numChannels, position, numSamples);
    }

    void PlotRecorder::addEngineState (juce::int64 position, const StopStartEngine::Snapshot& snapshot)
    {
        // Keep a point every half bucket, and every point at which the state changes,
        // so ramps stay smooth and their ends sharp at any render length.
        const MotionPoint point { position, motionFor (snapshot) };
        // Half a bucket, at least one sample. Example: bucketSize 176 keeps a point every 88
        // samples while the state holds.
        const auto spacing = juce::jmax<juce::int64> (1, bucketSize / 2);

        // On a change of state the held point, the last one before the change, is kept first, so
        // the curve bends exactly where the state changed.
        if (snapshot.state != lastState)
        {
            if (hasPending)
                motion.push_back (pendingMotion);

            motion.push_back (point);
            hasPending = false;
        }
        else if (position - motion.back().position >= spacing)
        {
            motion.push_back (point);
            hasPending = false;
        }
        else
        {
            // Only the latest skipped point is held, so the curve still reaches the most recent
            // position.
            pendingMotion = point;
            hasPending = true;
        }

        lastState = snapshot.state;
    }

    std::vector<PlotRecorder::MotionPoint> PlotRecorder::getMotion() const
    {
        // Returns a copy with the held point appended, so reading the curve does not change what
        // the recorder keeps.
        auto points = motion;

        if (hasPending)
            points.push_back (pendingMotion);

        return points;
    }

    //==============================================================================
    juce::Image drawPlot (const PlotRecorder& recorder, const PlotDescription& description, int width, int height)
    {
        const auto w = (float) width;
        const auto h = (float) height;
        // Margins around the panel block: the top one holds the title, subtitle and two rows of
        // marker labels, the bottom one the time labels and legend.
        const auto left = 92.0f, right = 28.0f, top = 112.0f, bottom = 62.0f, gap = 18.0f;
        // Three equal panels share the height left after the margins and two gaps. Example: a
        // height of 900 gives (900 − 112 − 62 − 36) / 3 = 230 pixels each.
        const auto panelHeight = (h - top - bottom - 2.0f * gap) / 3.0f;
        const auto panelWidth = w - left - right;

        const auto rate = recorder.getSampleRate();
        // At least 1, so an empty render still maps to a valid axis.
        const auto total = juce::jmax<juce::int64> (1, description.totalSamples);
        const TimeAxis axis { left, panelWidth, 0, total };

        // On a long render a ramp is a few pixels wide: close-ups of the first engages
        // and releases go in a row below, at a scale where their shape shows.
        const auto shortestRamp = juce::jmin (description.stopSeconds, description.startSeconds);
        // Close-ups are drawn when the shorter ramp would span fewer than minRampPixels. Example:
        // a 0.5 s ramp in a 60 s render on a 1000-pixel panel is about 8 pixels, so close-ups are
        // added.
        const auto needsCloseUps = ! description.markers.empty() && shortestRamp > 0.0f
                                && (double) shortestRamp * rate / (double) total * panelWidth < minRampPixels;
        const auto closeUpRow = needsCloseUps ? closeUpRowHeight : 0.0f;

        // The image grows by the close-up row, so the main figure keeps the requested size above
        // it.
        juce::Image image (juce::Image::RGB, width, height + (int) closeUpRow, true);
        juce::Graphics g (image);
        g.fillAll (colours::background);

        const juce::Rectangle<float> inputArea (left, top, panelWidth, panelHeight);
        const juce::Rectangle<float> outputArea (left, top + panelHeight + gap, panelWidth, panelHeight);
        const juce::Rectangle<float> motionArea (left, top + 2.0f * (panelHeight + gap), panelWidth, panelHeight);
        // The union spans all three panels, for lines drawn through the whole block.
        const auto allPanels = inputArea.getUnion (motionArea);

        // Title and subtitle.
        g.setColour (colours::text);
        g.setFont (g.getCurrentFont().withHeight (25.0f).withStyle (juce::Font::bold));
        g.drawText (description.title, juce::Rectangle<float> (left, 14.0f, panelWidth, 30.0f), juce::Justification::centredLeft, true);
        g.setColour (colours::mutedText);
        g.setFont (g.getCurrentFont().withHeight (16.0f).withStyle (juce::Font::plain));
        g.drawText (description.subtitle, juce::Rectangle<float> (left, 46.0f, panelWidth, 22.0f), juce::Justification::centredLeft, true);

        // Panel backgrounds.
        for (const auto& area : { inputArea, outputArea, motionArea })
        {
            g.setColour (colours::panel);
            g.fillRect (area);
        }

        // Shade the time Start / Stop is engaged, and the tail after the input's end.
        for (size_t i = 0; i < description.markers.size(); ++i)
        {
            if (! description.markers[i].engage)
                continue;

            const auto from = axis.x ((double) description.markers[i].position);
            // An engaged stretch runs to the next marker, or to the end of the render when none
            // follows.
            const auto to = i + 1 < description.markers.size() ? axis.x ((double) description.markers[i + 1].position)
                                                               : axis.x ((double) total);
            g.setColour (colours::engage.withAlpha (0.06f));

            for (const auto& area : { inputArea, outputArea, motionArea })
                g.fillRect (juce::Rectangle<float>::leftTopRightBottom (from, area.getY(), to, area.getBottom()));
        }

        const auto tailStart = axis.x ((double) description.inputSamples);

        if (description.totalSamples > description.inputSamples)
        {
            for (const auto& area : { inputArea, outputArea, motionArea })
            {
                g.setColour (colours::tail.withAlpha (0.12f));
                g.fillRect (juce::Rectangle<float>::leftTopRightBottom (tailStart, area.getY(), area.getRight(), area.getBottom()));
            }
        }

        // Time grid and axis labels.
        const auto seconds = (double) total / rate;
        // At most 16 intervals of 1, 2 or 5 times a power of ten across the whole render.
        const auto step = niceStep (seconds, 16);
        g.setFont (g.getCurrentFont().withHeight (13.0f).withStyle (juce::Font::plain));

        // The small tolerance keeps the last tick when the length is an exact multiple of the
        // step.
        for (int i = 0; i * step <= seconds + 1.0e-9; ++i)
        {
            const auto t = i * step;
            const auto x = axis.x (t * rate);

            for (const auto& area : { inputArea, outputArea, motionArea })
            {
                g.setColour (colours::grid);
                g.drawVerticalLine ((int) std::round (x), area.getY(), area.getBottom());
            }

            g.setColour (colours::mutedText);
            g.drawText (secondsLabel (t, step), juce::Rectangle<float> (x - 40.0f, motionArea.getBottom() + 6.0f, 80.0f, 16.0f),
                        juce::Justification::centred, false);
        }

        // clang-format off
        drawYLabels (g, inputArea,  { { 1.0f, "+1" }, { 0.0f, "0" }, { -1.0f, "\xe2\x88\x92" "1" } }, -1.0f, 1.0f);
        drawYLabels (g, outputArea, { { 1.0f, "+1" }, { 0.0f, "0" }, { -1.0f, "\xe2\x88\x92" "1" } }, -1.0f, 1.0f);
        // clang-format on
        drawYLabels (g, motionArea, { { 1.0f, "1" }, { 0.5f, "0.5" }, { 0.0f, "0" } }, 0.0f, 1.0f);

        // Waveforms.
        drawEnvelope (g, recorder.getInput(), recorder.getBucketSize(), axis, inputArea, colours::inputPeak, colours::inputRms);
        drawEnvelope (g, recorder.getOutput(), recorder.getBucketSize(), axis, outputArea, colours::outputPeak, colours::outputRms);

        // Read speed and gain.
        const auto motion = recorder.getMotion();
        // The overview curves run to the render's last sample, slightly thicker than in close-ups.
        drawMotion (g, motion, axis, total, motionArea, 2.2f);

        // Engage / release markers across all panels, labelled above the first.
        {
            const float dashes[] = { 6.0f, 4.0f };
            g.setFont (g.getCurrentFont().withHeight (14.0f).withStyle (juce::Font::bold));

            // Each marker's x is kept for placeMarkerLabels, which needs them in marker order.
            std::vector<float> xs;

            for (const auto& marker : description.markers)
            {
                const auto x = axis.x ((double) marker.position);
                xs.push_back (x);
                g.setColour (marker.engage ? colours::engage : colours::release);
                g.drawDashedLine (juce::Line<float> (x, allPanels.getY(), x, allPanels.getBottom()), dashes, 2, 1.6f);
            }

            const auto font = g.getCurrentFont();
            // Labels are measured in the bold marker font plus 8 pixels, and kept between the left
            // margin and the right edge of the panels.
            const auto labels = placeMarkerLabels (description.markers, xs, rate, left, w - right,
                                                   [&font] (const juce::String& text) { return textWidth (font, text) + 8.0f; });

            for (const auto& label : labels)
            {
                const auto& first = description.markers[label.firstMarker];
                // A label naming several moments is in plain text colour; a single one takes its
                // marker's colour.
                g.setColour (label.numMarkers > 1 ? colours::text : (first.engage ? colours::engage : colours::release));
                // Row 0 sits 42 pixels above the panels and row 1 20 pixels below it.
                g.drawText (label.text, juce::Rectangle<float> (label.x, top - 42.0f + 20.0f * (float) label.row, label.width, 18.0f),
                            juce::Justification::centred, false);
            }
        }

        if (description.totalSamples > description.inputSamples)
        {
            g.setColour (colours::tail);
            // A solid line marks where the input ends and the tail begins.
            g.drawVerticalLine ((int) std::round (tailStart), allPanels.getY(), allPanels.getBottom());
            g.setFont (g.getCurrentFont().withHeight (13.0f).withStyle (juce::Font::italic));
            g.drawText ("tail", juce::Rectangle<float> (tailStart + 4.0f, motionArea.getBottom() - 20.0f, 60.0f, 16.0f),
                        juce::Justification::centredLeft, false);
        }

        for (const auto& area : { inputArea, outputArea, motionArea })
            drawPanelFrame (g, area);

        drawPanelTitle (g, inputArea, "Input");
        drawPanelTitle (g, outputArea, "Output");
        drawPanelTitle (g, motionArea, "Read speed and gain");

        // The legend fills the bottom 32 pixels of the main figure and lists the tail only when
        // the render has one.
        drawLegend (g, juce::Rectangle<float> (left, h - 32.0f, panelWidth, 22.0f), description.totalSamples > description.inputSamples);

        if (needsCloseUps)
            drawCloseUps (g, recorder, description, motion, juce::Rectangle<float> (left, h + 4.0f, panelWidth, closeUpRow - 40.0f));

        return image;
    }
}
