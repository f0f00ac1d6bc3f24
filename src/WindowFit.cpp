#include "WindowFit.h"
#include "PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace spinbrake::window_fit
{
    namespace
    {
        using Editor = SPINbrakeAudioProcessorEditor;

        // What a host's window adds around the editor, generously: a title bar and a
        // row of the host's own controls above, frames at the sides.
        constexpr int hostChromeWidth = 32;
        constexpr int hostChromeHeight = 96;
    }   // namespace

    juce::Rectangle<int> editorSizeFor (juce::Rectangle<int> room)
    {
        if (room.getWidth() >= Editor::initialWidth && room.getHeight() >= Editor::initialHeight)
            return { Editor::initialWidth, Editor::initialHeight };

        // Heights from the largest down, each with the width of the plate's proportion,
        // until one fits the room's width as well.
        constexpr double widthPerHeight = (double) Editor::maximumWidth / (double) Editor::maximumHeight;

        auto height = juce::jmin (room.getHeight(), Editor::initialHeight);
        auto widthFor = [&] (int h) { return juce::roundToInt (h * widthPerHeight); };

        while (height > Editor::minimumHeight && widthFor (height) > room.getWidth())
            --height;

        height = juce::jmax (height, Editor::minimumHeight);
        return { widthFor (height), height };
    }

    juce::Rectangle<int> roomInsideHostWindow (juce::Rectangle<int> userArea)
    {
        return { juce::jmax (0, userArea.getWidth() - hostChromeWidth),
                 juce::jmax (0, userArea.getHeight() - hostChromeHeight) };
    }

    juce::Rectangle<int> mainDisplayUserArea()
    {
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return {};

        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            return display->userArea;

        return {};
    }

    juce::Rectangle<int> keptOnScreen (juce::Rectangle<int> window, juce::Rectangle<int> userArea)
    {
        if (userArea.isEmpty())
            return window;

        // Right and bottom edges in first, then left and top, so that where the window is
        // larger than the area its top-left corner (title bar, first buttons) stays in.
        auto x = juce::jmin (window.getX(), userArea.getRight() - window.getWidth());
        auto y = juce::jmin (window.getY(), userArea.getBottom() - window.getHeight());
        x = juce::jmax (x, userArea.getX());
        y = juce::jmax (y, userArea.getY());
        return window.withPosition (x, y);
    }
}   // namespace spinbrake::window_fit
