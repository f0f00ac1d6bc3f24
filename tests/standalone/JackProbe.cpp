// A JACK client that plays a sine into SPINbrake's inputs and records its outputs: the
// Standalone's audio goes through the effect over JACK when what comes back is that
// sine, at the level sent, on both channels.
//
//   spinbrake-jack-probe CLIENT_NAME [seconds to wait for the client's ports]
//
// Exit status 0 when the sine came back, 1 when it did not, 2 when JACK or the
// client's ports could not be found.
#include <jack/jack.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
    // Over the 2 s recording a 441 Hz sine crosses zero about 1764 times, which the check at the
    // end turns back into 1764 / 2 / 2 = 441 Hz.
    constexpr double frequency = 441.0;
    // An amplitude of 0.5 makes the expected RMS 0.5 / √2 ≈ 0.3536, and the 5 % tolerance allows
    // about ±0.0177 around it.
    constexpr float amplitude = 0.5f;
    constexpr double recordSeconds = 2.0;

    // Shared between main and the JACK process callback. The main thread sizes the recorded
    // buffers before activation and never resizes them. The two atomics are how the threads hand
    // over: main raises recording, and the callback reports its progress in recordedFrames.
    struct Probe
    {
        jack_client_t* client = nullptr;
        std::array<jack_port_t*, 2> outputs {};
        std::array<jack_port_t*, 2> inputs {};
        // Carried from one callback to the next so the sine runs on without a jump at each buffer
        // boundary.
        double phase = 0.0;
        double phaseStep = 0.0;
        std::array<std::vector<float>, 2> recorded;
        // Only the callback writes this. The main thread polls it to learn when both buffers are
        // full.
        std::atomic<size_t> recordedFrames { 0 };
        std::atomic<bool> recording { false };
    };

    // Runs on JACK's thread for every buffer. It writes the same sine to both outputs and, once
    // recording is raised, appends both inputs to the recorded buffers.
    int process (jack_nframes_t frames, void* arg)
    {
        auto& probe = *static_cast<Probe*> (arg);
        // Both channels begin from this same phase, so the two outputs carry identical samples.
        const auto start = probe.phase;

        for (size_t channel = 0; channel < 2; ++channel)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (probe.outputs[channel], frames));
            auto phase = start;
            for (jack_nframes_t i = 0; i < frames; ++i, phase += probe.phaseStep)
                out[i] = amplitude * (float) std::sin (phase);
        }
        // Wrapped to one turn so the phase stays small and keeps its precision over a long run. At
        // 48000 Hz each frame adds about 0.0577 rad.
        probe.phase = std::fmod (start + probe.phaseStep * frames, 2.0 * M_PI);

        if (probe.recording.load())
        {
            const auto at = probe.recordedFrames.load();
            // Once the buffers are full, room is 0 and n is 0, so later callbacks copy nothing and
            // recordedFrames stays at the buffer size.
            const auto room = probe.recorded[0].size() - at;
            const auto n = std::min<size_t> (room, frames);
            for (size_t channel = 0; channel < 2; ++channel)
            {
                const auto* in = static_cast<const float*> (jack_port_get_buffer (probe.inputs[channel], frames));
                std::copy (in, in + n, probe.recorded[channel].begin() + (std::ptrdiff_t) at);
            }
            // Stored after the copies, so when main sees the full count, every sample before it
            // has already been written.
            probe.recordedFrames.store (at + n);
        }

        return 0;
    }

    /** The client's audio ports of one direction, in order, once it has two. */
    std::vector<std::string> portsOf (jack_client_t* client, const std::string& name, unsigned long flags)
    {
        std::vector<std::string> names;
        // The pattern matches every port of the named client. The ports come back in JACK's order,
        // and the caller pairs the first two of each direction with channels 1 and 2. When nothing
        // matches, JACK returns null and the list stays empty.
        if (const char** ports = jack_get_ports (client, (name + ":.*").c_str(), JACK_DEFAULT_AUDIO_TYPE, flags))
        {
            for (auto** p = ports; *p != nullptr; ++p)
                names.emplace_back (*p);
            jack_free (ports);
        }
        return names;
    }
}   // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s CLIENT_NAME [seconds]\n", argv[0]);
        // Exit status 2 is shared with the cases where JACK or the ports are missing.
        return 2;
    }

    const std::string target = argv[1];
    // atoi gives 0 for text that is not a number. The deadline then equals the start time, no
    // lookup runs, and the probe exits with 2.
    const auto waitSeconds = argc > 2 ? std::atoi (argv[2]) : 30;

    Probe probe;
    jack_status_t status {};
    // JackNoStartServer makes this fail when no server is already running, instead of launching
    // one.
    probe.client = jack_client_open ("spinbrake-probe", JackNoStartServer, &status);
    if (probe.client == nullptr)
    {
        std::fprintf (stderr, "no JACK server to connect to (status 0x%x)\n", (unsigned) status);
        return 2;
    }

    const auto rate = jack_get_sample_rate (probe.client);
    probe.phaseStep = 2.0 * M_PI * frequency / rate;
    for (auto& channel : probe.recorded)
        channel.assign ((size_t) (recordSeconds * rate), 0.0f);

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto suffix = std::to_string (channel + 1);
        probe.outputs[(size_t) channel] = jack_port_register (probe.client, ("out_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        probe.inputs[(size_t) channel] = jack_port_register (probe.client, ("in_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    // The callback must be set before activation, because JACK starts calling it as soon as the
    // client is active.
    jack_set_process_callback (probe.client, process, &probe);
    if (jack_activate (probe.client) != 0)
    {
        std::fprintf (stderr, "could not activate the probe\n");
        return 2;
    }

    // The program under test registers its ports when its audio starts.
    std::vector<std::string> targetInputs, targetOutputs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (waitSeconds);
    // The lookup is retried every 200 ms until both directions show at least two ports or the wait
    // runs out.
    while (std::chrono::steady_clock::now() < deadline)
    {
        targetInputs = portsOf (probe.client, target, JackPortIsInput);
        targetOutputs = portsOf (probe.client, target, JackPortIsOutput);
        if (targetInputs.size() >= 2 && targetOutputs.size() >= 2)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }

    if (targetInputs.size() < 2 || targetOutputs.size() < 2)
    {
        std::fprintf (stderr, "%s did not register two inputs and two outputs within %d s\n", target.c_str(), waitSeconds);
        jack_client_close (probe.client);
        return 2;
    }

    for (size_t channel = 0; channel < 2; ++channel)
    {
        // Our out_N feeds the target's Nth input, and the target's Nth output feeds our in_N. If a
        // connection does not happen, that channel records silence and fails the RMS check.
        jack_connect (probe.client, jack_port_name (probe.outputs[channel]), targetInputs[channel].c_str());
        jack_connect (probe.client, targetOutputs[channel].c_str(), jack_port_name (probe.inputs[channel]));
    }

    // Let the connections settle, then record.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    // Raised only after the pause, so the recording skips the start-up while the returning signal
    // arrives.
    probe.recording = true;
    while (probe.recordedFrames.load() < probe.recorded[0].size())
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    // Closing the client stops the callbacks, so the buffers can be read below without racing
    // JACK's thread.
    jack_client_close (probe.client);

    const double expectedRms = amplitude / std::sqrt (2.0);
    bool passed = true;
    for (size_t channel = 0; channel < 2; ++channel)
    {
        const auto& samples = probe.recorded[channel];
        double sum = 0.0;
        int crossings = 0;
        for (size_t i = 0; i < samples.size(); ++i)
        {
            sum += (double) samples[i] * samples[i];
            // This counts sign changes. A sample of exactly 0 counts as non-negative.
            if (i > 0 && (samples[i - 1] < 0.0f) != (samples[i] < 0.0f))
                ++crossings;
        }
        const auto rms = std::sqrt (sum / (double) samples.size());
        const auto heardFrequency = crossings / 2.0 / recordSeconds;
        // The pass band is ±5 % on RMS and ±5 Hz on frequency. Each channel is judged on its own,
        // and both must pass.
        const bool ok = std::abs (rms - expectedRms) < 0.05 * expectedRms && std::abs (heardFrequency - frequency) < 5.0;
        std::printf ("channel %zu: RMS %.4f (sent %.4f), %.1f Hz (sent %.1f): %s\n",
                     channel + 1, rms, expectedRms, heardFrequency, frequency, ok ? "ok" : "WRONG");
        passed = passed && ok;
    }

    return passed ? 0 : 1;
}
