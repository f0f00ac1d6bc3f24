#pragma once

#include <juce_graphics/juce_graphics.h>

namespace spinbrake::window_fit
{
    /** The editor's size for a given room: its initial size where the room holds it,
        otherwise the largest size of the base plate's proportions that fits, but never
        below the editor's minimum (a screen smaller than that gets the minimum, and the
        window manager or the user moves it). */
    juce::Rectangle<int> editorSizeFor (juce::Rectangle<int> room);

    /** The room a host's window leaves for the editor on a display whose usable area
        is `userArea`: a host puts its own title bar and controls around the editor,
        which we cannot measure from inside it. */
    juce::Rectangle<int> roomInsideHostWindow (juce::Rectangle<int> userArea);

    /** The usable area of the main display, or an empty rectangle where there is no
        display (headless rendering and tests). */
    juce::Rectangle<int> mainDisplayUserArea();

    /** `window` moved (not resized) so that as much of it as possible lies inside
        `userArea`, its top edge first: the title bar is what the user needs to reach. */
    juce::Rectangle<int> keptOnScreen (juce::Rectangle<int> window, juce::Rectangle<int> userArea);
}   // namespace spinbrake::window_fit
