/*
 * Checks the plugin editor's sizing, where its children sit and how they stack, their help texts
 * and looks, and the two-way link between controls and processor parameters. Each test builds a
 * fresh processor and editor, then uses Children to reach the two knobs, the transport button and
 * the two badges by type and order. The layout cases scale one full-size layout of 1070 by 1470.
 * Parameter tests set values through the helpers and pump messages where a change arrives
 * asynchronously.
 */
#include "EditorTestHelpers.h"
#include "ProductLinks.h"
#include "ProcessorRig.h"

#include <gtest/gtest.h>

using namespace gui_helpers;
using namespace editor_helpers;
using namespace rigs;
using Editor = SPINbrakeAudioProcessorEditor;

//==============================================================================
TEST (Editor, OpensAtItsInitialSizeAndResizesWithinLimits)
{
    SPINbrakeAudioProcessor processor;
    Editor editor (processor);
    // 642 x 882 is 0.6 of the 1070 x 1470 maximum.
    EXPECT_EQ (editor.getWidth(), 642);
    EXPECT_EQ (editor.getHeight(), 882);
    EXPECT_TRUE (editor.isOpaque());
    EXPECT_TRUE (editor.isResizable());

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The ratio 1070 / 1470.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 0.7278911471366882);
    EXPECT_EQ (constrainer->getMinimumWidth(), 428);
    EXPECT_EQ (constrainer->getMinimumHeight(), 588);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1070);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1470);

    // Sizes asked for by a host or the corner grip go through the constrainer.
    struct Case
    {
        int w, h, expectedW, expectedH;
    };
    // A size that is too small clamps to the minimum 428 x 588 (0.4 of full size), and one that is
    // too large clamps to the maximum. 856 x 1176 (0.8) already fits and passes through unchanged.
    for (auto c : { Case { 100, 100, 428, 588 }, Case { 5000, 5000, 1070, 1470 }, Case { 856, 1176, 856, 1176 } })
    {
        // The trailing flags stretch the bottom and right edges, as a drag of the corner grip
        // would.
        constrainer->setBoundsForComponent (&editor, { 0, 0, c.w, c.h }, false, false, true, true);
        EXPECT_EQ (editor.getWidth(), c.expectedW) << c.w;
        EXPECT_EQ (editor.getHeight(), c.expectedH) << c.h;
        // The tolerance allows for rounding to whole pixels.
        EXPECT_NEAR ((double) editor.getWidth() / editor.getHeight(), 0.7279, 0.002);
    }
}

TEST (Editor, PlacesItsChildrenFromDesignCoordinates)
{
    using R = juce::Rectangle<int>;
    // clang-format off
    struct Case { int w, h; R stop, start, transport, maker, designer; };
    // Each row is the full-size layout times width / 1070, rounded. At 642 wide, the stop knob's x
    // is 170 x 0.6 = 102 and its size is 310 x 0.6 = 186. At 535 wide, the y of 195 x 0.5 = 97.5
    // rounds to 98.
    const Case cases[] = {
        { 1070, 1470, { 170, 195, 310, 310 }, { 594, 195, 310, 310 }, { 224, 675, 622, 622 }, { 55, 1287, 405, 120 }, { 748, 1290, 270, 118 } },
        { 642, 882,   { 102, 117, 186, 186 }, { 356, 117, 186, 186 }, { 134, 405, 373, 373 }, { 33, 772, 243, 72 },   { 449, 774, 162, 71 } },
        { 535, 735,   { 85, 98, 155, 155 },   { 297, 98, 155, 155 },   { 112, 338, 311, 311 }, { 28, 644, 202, 60 },   { 374, 645, 135, 59 } },
        { 428, 588,   { 68, 78, 124, 124 },   { 238, 78, 124, 124 },   { 90, 270, 249, 249 },  { 22, 515, 162, 48 },   { 299, 516, 108, 47 } },
    };
    // clang-format on

    SPINbrakeAudioProcessor processor;
    Editor editor (processor);
    Children children (editor);
    // The counts are asserted so that the at() lookups in the accessors cannot throw.
    ASSERT_EQ (children.knobs.size(), 2u);
    ASSERT_NE (children.transport, nullptr);
    ASSERT_EQ (children.badges.size(), 2u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + " x " + juce::String (c.h));
        editor.setSize (c.w, c.h);
        EXPECT_EQ (children.stopKnob().getBounds(), c.stop);
        EXPECT_EQ (children.startKnob().getBounds(), c.start);
        EXPECT_EQ (children.transport->getBounds(), c.transport);
        EXPECT_EQ (children.maker().getBounds(), c.maker);
        EXPECT_EQ (children.designer().getBounds(), c.designer);
    }
}

TEST (Editor, BadgesLieInFrontOfTheStartStopButton)
{
    SPINbrakeAudioProcessor processor;
    Editor editor (processor);
    Children children (editor);
    editor.setSize (1070, 1470);
    editor.setVisible (true);

    // At full size, these two points lie inside both a badge and the transport button's box, so
    // the badge in front must win the hit.
    EXPECT_EQ (editor.getComponentAt (300, 1292), &children.maker());
    EXPECT_EQ (editor.getComponentAt (800, 1292), &children.designer());
    EXPECT_EQ (editor.getComponentAt (535, 986), children.transport);
    EXPECT_EQ (editor.getComponentAt (325, 350), &children.stopKnob());
    // A point on no child hits the editor itself.
    EXPECT_EQ (editor.getComponentAt (30, 30), &editor);

    // Z-order from back to front: knobs, button, badges.
    const auto indexOf = [&] (juce::Component* c) { return editor.getIndexOfChildComponent (c); };
    EXPECT_LT (indexOf (&children.stopKnob()), indexOf (&children.startKnob()));
    EXPECT_LT (indexOf (&children.startKnob()), indexOf (children.transport));
    EXPECT_LT (indexOf (children.transport), indexOf (&children.maker()));
    EXPECT_LT (indexOf (&children.maker()), indexOf (&children.designer()));
}

TEST (Editor, ControlsCarryTheirHelpTextsAndNoTooltipPopsUp)
{
    SPINbrakeAudioProcessor processor;
    Editor editor (processor);
    Children children (editor);

    const auto stopTip = children.stopKnob().getTooltip();
    EXPECT_EQ (stopTip, juce::String::fromUTF8 ("STOP SPEED \xe2\x80\x94 drag to set how quickly the tape slows down"));
    // The dash is one character, 0x2014, written as three UTF-8 bytes. Index 11 and length 56 show
    // the text is decoded as UTF-8: 11 label characters, the dash, then 44 characters of text.
    EXPECT_EQ (stopTip[11], (juce::juce_wchar) 0x2014);
    EXPECT_EQ (stopTip.length(), 56);
    EXPECT_EQ (children.startKnob().getTooltip(),
               juce::String::fromUTF8 ("START SPEED \xe2\x80\x94 drag to set how quickly the turntable restarts"));
    EXPECT_EQ (children.startKnob().getTooltip()[12], (juce::juce_wchar) 0x2014);

    EXPECT_EQ (children.maker().getTooltip(), "Open loomhaus.audio");
    EXPECT_EQ (children.designer().getTooltip(), "Open Vantor on Instagram (@vantor.design)");
    EXPECT_EQ (children.maker().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (children.designer().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // No TooltipWindow exists, neither as an editor child nor on the desktop, so the texts are
    // carried but never pop up.
    for (auto* child : editor.getChildren())
        EXPECT_EQ (dynamic_cast<juce::TooltipWindow*> (child), nullptr);
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        EXPECT_EQ (dynamic_cast<juce::TooltipWindow*> (juce::Desktop::getInstance().getComponent (i)), nullptr);
}

TEST (Editor, BadgesTintUnderTheMouseAndDimWhilePressed)
{
    SPINbrakeAudioProcessor processor;
    Editor editor (processor);
    Children children (editor);
    auto& badge = children.maker();
    const auto bounds = badge.getBounds();

    // Renders the badge alone and samples its centre pixel after each state change.
    const auto centre = [&] { return render (badge).getPixelAt (badge.getWidth() / 2, badge.getHeight() / 2); };
    const auto normal = centre();
    badge.setState (juce::Button::buttonOver);
    const auto over = centre();
    badge.setState (juce::Button::buttonDown);
    const auto down = centre();

    // Hovering adds a cyan wash: green plus blue rises while red stays within 1 of its normal
    // value.
    EXPECT_GT (over.getGreen() + over.getBlue(), normal.getGreen() + normal.getBlue());   // the cyan wash
    EXPECT_LE (over.getRed(), normal.getRed() + 1);
    EXPECT_LT (down.getAlpha(), normal.getAlpha());   // 92 % opacity
    // Pressed draws at 92 % opacity, with 3 steps of 255 allowed for rounding.
    EXPECT_NEAR (down.getAlpha(), 0.92 * normal.getAlpha(), 3.0);
    // States change only how the badge looks, never its bounds.
    EXPECT_EQ (badge.getBounds(), bounds);
}

TEST (Editor, PaintsTheBasePlateOverItsWholeArea)
{
    SPINbrakeAudioProcessor processor;
    Editor editor (processor);
    juce::Image image (juce::Image::ARGB, 642, 882, true);
    {
        juce::Graphics g (image);
        // Calls paint() alone, without children, into a transparent image of the initial size.
        editor.paint (g);
    }
    // The plate is opaque and covers every pixel; it is not the flat fallback colour.
    for (int y = 0; y < 882; y += 21)
        for (int x = 0; x < 642; x += 21)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 255) << x << "," << y;
    // Opacity is sampled on a 21-pixel grid. This sample must differ from the flat fallback
    // colour.
    EXPECT_NE (image.getPixelAt (321, 180), juce::Colour (0xff363838));
}

//==============================================================================
TEST (Editor, AttachmentsKeepControlsAndParametersInStep)
{
    SPINbrakeAudioProcessor processor;
    Editor editor (processor);
    Children children (editor);

    // Parameters to controls.
    EXPECT_NEAR (children.stopKnob().getValue(), 0.75, 1e-6);
    EXPECT_NEAR (children.startKnob().getValue(), 0.3, 1e-6);
    EXPECT_FALSE (children.transport->getToggleState());
    // Setting parameters moves the knobs at once, with no message pumping.
    setParameter (processor.parameters, params::stopTime, 2.0f);
    setParameter (processor.parameters, params::startTime, 1.2f);
    EXPECT_NEAR (children.stopKnob().getValue(), 2.0, 1e-6);
    EXPECT_NEAR (children.startKnob().getValue(), 1.2, 1e-6);

    // Controls to parameters: a drag, and a double-click back to the default.
    auto& knob = children.stopKnob();
    const juce::Point<float> c (93.0f, 93.0f);
    knob.mouseDown (mouseEvent (knob, c, juce::ModifierKeys::leftButtonModifier, c));
    // 400 pixels left is more than the 260-pixel full range, so from 2.0 the value falls to its
    // minimum, 0.08 for stop time.
    knob.mouseDrag (mouseEvent (knob, c + juce::Point<float> (-400.0f, 0.0f), juce::ModifierKeys::leftButtonModifier, c, true));
    knob.mouseUp (mouseEvent (knob, c + juce::Point<float> (-400.0f, 0.0f), juce::ModifierKeys(), c, true));
    EXPECT_FLOAT_EQ (parameterValue (processor.parameters, params::stopTime), 0.08f);
    // A double click (clicks = 2) resets the value to its default of 0.75.
    knob.mouseDoubleClick (mouseEvent (knob, c, juce::ModifierKeys::leftButtonModifier, c, false, 2));
    EXPECT_FLOAT_EQ (parameterValue (processor.parameters, params::stopTime), 0.75f);

    // The button drives the transport, and the host drives the button.
    children.transport->triggerClick();
    // The click reaches the parameter asynchronously, so the test pumps until it changes.
    ASSERT_TRUE (pumpUntil ([&] { return parameterValue (processor.parameters, params::transport) > 0.5f; }));
    EXPECT_TRUE (children.transport->isTimerRunning());

    // The host turning the transport off turns the button off and stops its blink timer.
    setParameter (processor.parameters, params::transport, 0.0f);
    EXPECT_FALSE (children.transport->getToggleState());
    EXPECT_FALSE (children.transport->isTimerRunning());
}

TEST (Editor, HostTransportChangesMoveTheButtonWithoutEchoingBack)
{
    struct CountingListener : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            // Counts only parameter index 2, which the expectations below tie to the transport.
            if (index == 2) ++changes;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        int changes = 0;
    } listener;

    SPINbrakeAudioProcessor processor;
    Editor editor (processor);
    Children children (editor);
    processor.addListener (&listener);

    setParameter (processor.parameters, params::transport, 1.0f);
    pumpMessages (20);
    EXPECT_TRUE (children.transport->getToggleState());
    EXPECT_TRUE (children.transport->isTimerRunning());
    // Exactly one change per host set: the button following the parameter must not send a second
    // change back.
    EXPECT_EQ (listener.changes, 1);

    setParameter (processor.parameters, params::transport, 0.0f);
    pumpMessages (20);
    EXPECT_FALSE (children.transport->isTimerRunning());
    EXPECT_EQ (listener.changes, 2);
    processor.removeListener (&listener);
}

TEST (Editor, OpenedWhileStoppedItBlinksFromTheStart)
{
    SPINbrakeAudioProcessor processor;
    setParameter (processor.parameters, params::transport, 1.0f);

    // Each of three successive editors, built on a processor whose transport is already 1, must
    // start toggled on and blinking, not just the first.
    for (int i = 0; i < 3; ++i)
    {
        Editor editor (processor);
        Children children (editor);
        EXPECT_TRUE (children.transport->getToggleState());
        EXPECT_TRUE (children.transport->isTimerRunning());
    }
}
