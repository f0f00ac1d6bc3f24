#pragma once

#include <clap/clap.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

/*  A small CLAP host: loads a .clap file, creates its one plug-in and drives it as a
    host application does, through the plain C interface only. The host side offers
    what a JUCE plug-in asks of a Linux host (thread checks, timers for its message
    loop, parameter and state callbacks, a log) and nothing else. Every call is made on
    the thread that created the instance, which plays the main thread; during
    `process` that thread is the audio thread. */
namespace clap_test_host
{
    /** One parameter value change, at a sample offset inside a block, in the
        parameter's own units (what the plug-in's params extension reports). */
    struct ValueEvent
    {
        std::uint32_t sampleOffset;
        clap_id parameter;
        double value;
    };

    /** Events handed to the plug-in: the host's list, read through the C interface. */
    struct EventList
    {
        std::vector<clap_event_param_value> events;
        clap_input_events list { this, &size, &get };

        EventList() = default;
        EventList (const EventList&) = delete;
        EventList& operator= (const EventList&) = delete;

        static std::uint32_t size (const clap_input_events*);
        static const clap_event_header* get (const clap_input_events*, std::uint32_t index);
    };

    class Instance
    {
    public:
        /** Loads the file and creates the plug-in it describes; on failure returns
            nullptr and says why in `error`. */
        static std::unique_ptr<Instance> load (const std::string& path, std::string& error);

        ~Instance();

        Instance (const Instance&) = delete;
        Instance& operator= (const Instance&) = delete;

        const clap_plugin_descriptor& descriptor() const { return *plugin->desc; }
        std::vector<std::string> features() const;

        //==========================================================================
        std::vector<clap_param_info> parameters() const;
        /** The parameter's info by its name; fails the calling test if there is none. */
        clap_param_info parameterNamed (const std::string& name) const;
        double value (clap_id parameter) const;
        std::string text (clap_id parameter, double value) const;

        /** Applies value events while not processing, as a host does with its
            parameter flush. */
        void flush (const std::vector<ValueEvent>& events);

        //==========================================================================
        std::vector<std::uint8_t> saveState() const;
        bool loadState (const std::vector<std::uint8_t>& bytes);

        //==========================================================================
        std::uint32_t numInputChannels() const;
        std::uint32_t numOutputChannels() const;

        bool activate (double sampleRate, std::uint32_t maximumBlockSize);
        void deactivate();

        /** Processes one block of stereo audio in place (the host's input and output
            buffers are separate, as many hosts keep them), with `events` sorted by
            offset. */
        clap_process_status process (std::vector<float>& left, std::vector<float>& right,
                                     const std::vector<ValueEvent>& events);

        /** Runs the plug-in's timers once, as the host's main loop would. */
        void runTimers();

        const clap_plugin* plugin = nullptr;

    private:
        Instance() = default;

        static const void* getExtension (const clap_host*, const char* id);
        void* parameterCookie (clap_id parameter) const;

        void* library = nullptr;
        const clap_plugin_entry* entry = nullptr;
        const clap_plugin_params* params = nullptr;
        const clap_plugin_state* state = nullptr;
        const clap_plugin_audio_ports* audioPorts = nullptr;
        const clap_plugin_timer_support* timerSupport = nullptr;
        bool active = false, processing = false;

        clap_host host {};
        std::thread::id mainThread;
        std::vector<clap_id> timers;
        std::vector<clap_param_info> cachedParameters;
        EventList blockEvents;
        std::vector<float> inLeft, inRight;
        std::int64_t steadyTime = 0;

        friend struct HostCallbacks;
    };
}
