#pragma once

#include "PluginEditor.h"

#include <BinaryData.h>

namespace gui_helpers
{
    /** Delivers pending messages and due timers for the given time. */
    inline void pumpMessages (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** Pumps messages until the condition holds or the time runs out. */
    template <typename Condition>
    bool pumpUntil (Condition condition, int timeoutMs = 3000)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            pumpMessages (5);
        }
        return true;
    }

    /** A mouse event in a component's own coordinates, from the main mouse source. */
    inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods,
                                        juce::Point<float> downPosition, bool dragged = false, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &c, &c, now, downPosition, now, clicks, dragged);
    }

    /** Renders a component into an ARGB image of its own size, children included. */
    inline juce::Image render (juce::Component& c)
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
        juce::Graphics g (image);
        c.paintEntireComponent (g, false);
        return image;
    }

    inline juce::Image solidImage (juce::Colour colour, int w = 64, int h = 64)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics (image).fillAll (colour);
        return image;
    }

    inline juce::Image artwork (const char* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }

    inline juce::Image knobArtwork()
    {
        return artwork (BinaryData::spinbrakestopspeedknobv1_png, BinaryData::spinbrakestopspeedknobv1_pngSize);
    }
}
