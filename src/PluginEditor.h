#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The plug-in's window, drawn entirely from the embedded artwork: the base plate,
    the two speed knobs, the start/stop button and two badge links. Children are
    placed from rectangles in the base plate's own pixel grid (1070 x 1470), scaled
    to the window's size.
*/
class SPINbrakeAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit SPINbrakeAudioProcessorEditor (SPINbrakeAudioProcessor&);
    ~SPINbrakeAudioProcessorEditor() override;

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The window's sizes in pixels: it opens at the initial size and keeps the base
        plate's proportions between the minimum and the maximum (the plate's own size). */
    static constexpr int initialWidth = 642, initialHeight = 882;
    static constexpr int minimumWidth = 428, minimumHeight = 588;
    static constexpr int maximumWidth = 1070, maximumHeight = 1470;

    //==============================================================================
    /** A rotary knob drawn from one picture: the outer ring stays still while the
        cap (the disc of radius 405 about the pivot) turns through 270 degrees. */
    class ImageKnob : public juce::Slider
    {
    public:
        explicit ImageKnob (juce::Image image);
        ~ImageKnob() override;

        void paint (juce::Graphics&) override;

        /** Where the cap's centre sits in the knob picture, and the radius that turns. */
        static constexpr float pivotX = 627.5f;
        static constexpr float pivotY = 596.0f;
        static constexpr float capRadius = 405.0f;

    private:
        juce::Image knobImage;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageKnob)
    };

    //==============================================================================
    /** The start/stop toggle: the released picture while off; while on, the two
        pressed pictures take turns every 200 ms so that the engaged button blinks. */
    class TransportButton : public juce::Button,
                            public juce::Timer
    {
    public:
        TransportButton (juce::Image released, juce::Image pressedA, juce::Image pressedB);
        ~TransportButton() override;

        using juce::Button::clicked;
        void clicked() override;
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void timerCallback() override;

        static constexpr int blinkIntervalMs = 200;

    private:
        juce::Image releasedImage;
        juce::Image pressedImageA;
        juce::Image pressedImageB;
        bool blinkPhase = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportButton)
    };

private:
    void showMenu();

    juce::Image basePlateImage;
    juce::Image makerBadgeImage;
    juce::Image designerBadgeImage;

    ImageKnob stopKnob;
    ImageKnob startKnob;
    TransportButton transportButton;
    juce::ImageButton makerBadgeButton;
    juce::ImageButton designerBadgeButton;

    // Declared after the controls they join, so they are destroyed first.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> stopAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> startAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> transportAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SPINbrakeAudioProcessorEditor)
};
