/*
 * Tests the editor's two custom widgets on their own. The image knob draws a still copy of its
 * picture with a turned disc on top. The transport button alternates between two pressed pictures
 * on a timer while it is on. Knob tests render at 310 pixels and either compare against a still
 * layer drawn the same way or measure the pointer's angle from its dark pixels. Button tests use
 * solid-colour pictures so that the centre pixel shows which picture was drawn; exact blink phases
 * are stepped by calling the timer callback directly.
 */
#include "GuiTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace gui_helpers;
using ImageKnob = SPINbrakeAudioProcessorEditor::ImageKnob;
using TransportButton = SPINbrakeAudioProcessorEditor::TransportButton;

namespace
{
    constexpr float knobSize = 310.0f;
    // Maps artwork pixels to widget pixels: 310 / 1254 is about 0.247, so the 405 disc radius
    // becomes about 100 pixels.
    const float knobScale = knobSize / 1254.0f;

    // Uses a fresh knob on the range 0 to 1, so the proportion is the value, and renders it with
    // its children.
    juce::Image renderKnob (float proportion, int width = 310, int height = 310)
    {
        ImageKnob knob (knobArtwork());
        knob.setRange (0.0, 1.0);
        knob.setValue (proportion);
        knob.setSize (width, height);
        return render (knob);
    }

    /** The artwork drawn once, unturned, the way the knob draws its still layer. */
    juce::Image stillLayer()
    {
        juce::Image image (juce::Image::ARGB, 310, 310, true);
        juce::Graphics g (image);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Moves the artwork pivot (627.5, 596) to the origin, scales it, then places it at the
        // widget centre (155, 155).
        g.drawImageTransformed (knobArtwork(), juce::AffineTransform::translation (-627.5f, -596.0f).scaled (knobScale).translated (155.0f, 155.0f), false);
        return image;
    }

    // Returns the largest single-channel difference between two same-sized images, over every
    // pixel or only those the filter accepts; an empty filter accepts all.
    int largestDifference (const juce::Image& a, const juce::Image& b, std::function<bool (int, int)> where = {})
    {
        int largest = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                if (where && ! where (x, y)) continue;
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                largest = std::max ({ largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
            }
        return largest;
    }

    /** The angle of the knob's pointer, clockwise from 12 o'clock in degrees: the mean
        direction of the dark pixels in the band of radii the pointer slot runs through. */
    double pointerAngle (const juce::Image& image, float cx, float cy, float scale)
    {
        double sx = 0, sy = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto dx = (float) x + 0.5f - cx, dy = (float) y + 0.5f - cy;
                const auto d = std::hypot (dx, dy) / scale;
                // Only radii 250 to 350, in artwork units, are used, so dark pixels outside the
                // pointer's band do not pull the mean direction.
                if (d < 250.0f || d > 350.0f) continue;
                if (image.getPixelAt (x, y).getBrightness() < 0.2f)
                {
                    sx += dx;
                    sy += dy;
                }
            }
        // atan2(x, -y) measures clockwise from straight up, because image y grows downward. A
        // pointer to the right gives sx > 0 and sy near 0, hence 90 degrees.
        return std::atan2 (sx, -sy) * 180.0 / juce::MathConstants<double>::pi;
    }
}

//==============================================================================
TEST (ImageKnob, AtMidTravelItShowsTheArtworkUnturned)
{
    // At proportion 0.5 the turned layer lies exactly on the still one.
    EXPECT_LE (largestDifference (renderKnob (0.5f), stillLayer()), 3);
}

TEST (ImageKnob, PointerSweepsTwoHundredSeventyDegrees)
{
    struct Case
    {
        float proportion;
        double degrees;
    };
    // The 270 degrees are spread evenly: proportion p gives p x 270 - 135, so 0.25 gives -67.5.
    for (auto [proportion, degrees] : { Case { 0.0f, -135.0 }, Case { 0.25f, -67.5 }, Case { 0.5f, 0.0 },
                                        Case { 0.75f, 67.5 }, Case { 1.0f, 135.0 } })
        EXPECT_NEAR (pointerAngle (renderKnob (proportion), 155.0f, 155.0f, knobScale), degrees, 2.0) << proportion;

    // Values beyond the range never turn it further.
    ImageKnob knob (knobArtwork());
    knob.setRange (0.0, 1.0);
    knob.setSize (310, 310);
    // 5 lies outside 0 to 1 and is clamped to 1 by the slider, so the pointer stays at 135.
    knob.setValue (5.0);
    EXPECT_NEAR (pointerAngle (render (knob), 155.0f, 155.0f, knobScale), 135.0, 2.0);
}

TEST (ImageKnob, NothingOutsideTheCapDiscMoves)
{
    const auto r = 405.0f * knobScale;
    // A 1.5-pixel margin on each side of the disc edge skips the anti-aliased rim.
    const auto outside = [r] (int x, int y) { return std::hypot ((float) x + 0.5f - 155.0f, (float) y + 0.5f - 155.0f) > r + 1.5f; };
    const auto inside = [r] (int x, int y) { return std::hypot ((float) x + 0.5f - 155.0f, (float) y + 0.5f - 155.0f) < r - 1.5f; };

    const auto atMin = renderKnob (0.0f), atMax = renderKnob (1.0f);
    EXPECT_EQ (largestDifference (atMin, atMax, outside), 0);
    // A difference above 100 levels inside the disc shows the pointer really turned between the
    // two ends.
    EXPECT_GT (largestDifference (atMin, atMax, inside), 100);   // the pointer did move
}

TEST (ImageKnob, ANonSquareKnobKeepsThePivotOnItsCentre)
{
    // 400 x 310 scales by the height, so it is the square drawing moved 45 px right
    // (give or take the resampler's rounding), with nothing drawn in the side margins.
    const auto square = renderKnob (0.3f), wide = renderKnob (0.3f, 400, 310);
    int largest = 0;
    long total = 0;
    for (int y = 0; y < 310; ++y)
        for (int x = 0; x < 310; ++x)
        {
            // The wide render is offset by (400 - 310) / 2 = 45 pixels.
            const auto p = square.getPixelAt (x, y), q = wide.getPixelAt (x + 45, y);
            const auto difference = std::max (std::abs (p.getRed() - q.getRed()), std::abs (p.getAlpha() - q.getAlpha()));
            largest = std::max (largest, difference);
            total += difference;
        }
    EXPECT_LE (largest, 8);
    // A mean below 0.5 per pixel allows only scattered rounding differences, not a general shift.
    EXPECT_LT ((double) total / (310.0 * 310.0), 0.5);
    for (int y = 0; y < 310; y += 10)
    {
        // Columns 10 and 390 lie in the 45-pixel side margins.
        EXPECT_EQ (wide.getPixelAt (10, y).getAlpha(), 0);
        EXPECT_EQ (wide.getPixelAt (390, y).getAlpha(), 0);
    }
    // The pivot is now at (200, 155), and 0.3 x 270 - 135 gives -54 degrees.
    EXPECT_NEAR (pointerAngle (wide, 200.0f, 155.0f, knobScale), 0.3 * 270.0 - 135.0, 2.0);
}

TEST (ImageKnob, HasNoTextBoxAndStopsAtItsEnds)
{
    ImageKnob knob (knobArtwork());
    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
    // 260 pixels of drag cover the whole range.
    EXPECT_EQ (knob.getMouseDragSensitivity(), 260);
    const auto rotary = knob.getRotaryParameters();
    // 5π/4 and 11π/4 radians, that is 225 and 495 degrees: a 270-degree arc centred on straight
    // up.
    EXPECT_FLOAT_EQ (rotary.startAngleRadians, 3.9269907f);
    EXPECT_FLOAT_EQ (rotary.endAngleRadians, 8.6393795f);
    EXPECT_TRUE (rotary.stopAtEnd);
}

TEST (ImageKnob, DraggingCrossesTheRangeInTwoHundredSixtyPixels)
{
    ImageKnob knob (knobArtwork());
    knob.setRange (0.0, 1.0);
    knob.setValue (0.0);
    knob.setSize (310, 310);

    const juce::Point<float> start (155.0f, 155.0f);
    // Each drag starts with a new press, so each one moves the value from wherever the previous
    // drag left it, not from zero.
    auto drag = [&] (juce::Point<float> from, std::initializer_list<juce::Point<float>> moves) {
        knob.mouseDown (mouseEvent (knob, from, juce::ModifierKeys::leftButtonModifier, from));
        for (auto to : moves)
            knob.mouseDrag (mouseEvent (knob, to, juce::ModifierKeys::leftButtonModifier, from, true));
        const auto last = *(moves.end() - 1);
        knob.mouseUp (mouseEvent (knob, last, juce::ModifierKeys(), from, true));
    };

    // Right and up both increase: 130 + 130 pixels is the whole range.
    drag (start, { start + juce::Point<float> (65.0f, -65.0f), start + juce::Point<float> (130.0f, -130.0f) });
    EXPECT_NEAR (knob.getValue(), 1.0, 1e-9);

    // Further on holds the end; it does not wrap round.
    drag (start, { start + juce::Point<float> (200.0f, -200.0f) });
    EXPECT_NEAR (knob.getValue(), 1.0, 1e-9);

    // Half the way back, then 260 pixels left from anywhere reaches the minimum.
    drag (start, { start + juce::Point<float> (-130.0f, 0.0f) });
    // From 1, 130 pixels left is half the range, leaving 0.5.
    EXPECT_NEAR (knob.getValue(), 0.5, 1e-9);
    drag (start, { start + juce::Point<float> (-260.0f, 0.0f) });
    EXPECT_NEAR (knob.getValue(), 0.0, 1e-9);
    // Extra travel, with downward motion added, only clamps further at 0.
    drag (start, { start + juce::Point<float> (-400.0f, 100.0f) });
    EXPECT_NEAR (knob.getValue(), 0.0, 1e-9);
}

TEST (ImageKnob, ANullPictureDrawsNothingButStillWorks)
{
    // A null image: the knob paints nothing but still works as a slider.
    ImageKnob knob { juce::Image() };
    knob.setRange (0.0, 1.0);
    knob.setSize (100, 100);
    const auto image = render (knob);
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 100; x += 7)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);

    knob.mouseDown (mouseEvent (knob, { 50, 50 }, juce::ModifierKeys::leftButtonModifier, { 50, 50 }));
    knob.mouseDrag (mouseEvent (knob, { 115, 50 }, juce::ModifierKeys::leftButtonModifier, { 50, 50 }, true));
    // 65 of 260 pixels is a quarter of the range, giving 0.25.
    EXPECT_NEAR (knob.getValue(), 0.25, 1e-9);
}

//==============================================================================
namespace
{
    // Pure, distinct colours, so the centre pixel tells which picture was drawn.
    const juce::Colour releasedColour (0xffff0000), pressedAColour (0xff00ff00), pressedBColour (0xff0000ff);

    std::unique_ptr<TransportButton> makeButton (bool withPressedB = true)
    {
        auto button = std::make_unique<TransportButton> (solidImage (releasedColour), solidImage (pressedAColour),
                                                         withPressedB ? solidImage (pressedBColour) : juce::Image());
        button->setSize (64, 64);
        return button;
    }

    /** The colour the button paints at its centre, as the framework would paint it. */
    juce::Colour shown (TransportButton& button)
    {
        // (32, 32) is the centre of the 64 x 64 button.
        return render (button).getPixelAt (32, 32);
    }
}

TEST (TransportButton, SetsItsOwnNameCursorAndTooltip)
{
    auto button = makeButton();
    EXPECT_EQ (button->getName(), "Start / Stop");
    EXPECT_EQ (button->getButtonText(), "Start / Stop");
    EXPECT_EQ (button->getTooltip(), "Stop the tape or restart the turntable motor");
    EXPECT_TRUE (button->getClickingTogglesState());
    EXPECT_EQ (button->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_FALSE (button->isTimerRunning());
}

TEST (TransportButton, BlinksBetweenItsPressedPicturesWhileOn)
{
    auto button = makeButton();
    // withAlpha(1) removes the slight translucency of the unhighlighted button, leaving only the
    // colour to compare.
    EXPECT_EQ (shown (*button).withAlpha (1.0f), releasedColour);

    // A click, delivered through the framework's own click path.
    button->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return button->getToggleState(); }));
    EXPECT_TRUE (button->isTimerRunning());
    // The blink period is 200 ms.
    EXPECT_EQ (button->getTimerInterval(), 200);

    const juce::Colour expected[] = { pressedAColour, pressedBColour, pressedAColour, pressedBColour };
    for (auto colour : expected)
    {
        EXPECT_EQ (shown (*button).withAlpha (1.0f), colour);
        // Calling the callback by hand steps through A, B, A, B without waiting for the real
        // timer.
        button->timerCallback();
    }

    // The real timer flips it too, every 200 ms.
    const auto before = shown (*button);
    ASSERT_TRUE (pumpUntil ([&] { return shown (*button) != before; }, 1000));

    // The next click shows the released picture at once and stops the blinking...
    button->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! button->getToggleState(); }));
    EXPECT_EQ (shown (*button).withAlpha (1.0f), releasedColour);
    EXPECT_FALSE (button->isTimerRunning());

    // ...and switching on again starts with pressed picture A.
    button->timerCallback();
    button->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return button->getToggleState(); }));
    EXPECT_EQ (shown (*button).withAlpha (1.0f), pressedAColour);
}

TEST (TransportButton, ToggleStateSetFromOutsideActsLikeAClick)
{
    auto button = makeButton();
    button->setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (button->isTimerRunning());
    EXPECT_EQ (shown (*button).withAlpha (1.0f), pressedAColour);

    button->timerCallback();
    EXPECT_EQ (shown (*button).withAlpha (1.0f), pressedBColour);

    // Setting the state it already has changes nothing, not even the blink phase.
    button->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (shown (*button).withAlpha (1.0f), pressedBColour);

    button->setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (button->isTimerRunning());
    EXPECT_EQ (shown (*button).withAlpha (1.0f), releasedColour);

    // A timer tick that arrives after the state was turned off without a click
    // stops the timer and resets the phase.
    button->startTimer (200);
    button->timerCallback();
    EXPECT_FALSE (button->isTimerRunning());
}

TEST (TransportButton, IsSlightlyTranslucentUnlessHighlighted)
{
    auto button = makeButton();
    for (bool on : { false, true })
    {
        button->setToggleState (on, juce::sendNotificationSync);
        for (bool highlighted : { false, true })
        {
            juce::Image image (juce::Image::ARGB, 64, 64, true);
            juce::Graphics g (image);
            button->paintButton (g, highlighted, false);
            // 247 of 255 when not highlighted and fully opaque when highlighted, in either toggle
            // state.
            EXPECT_NEAR (image.getPixelAt (32, 32).getAlpha(), highlighted ? 255 : 247, 1) << on << highlighted;
        }
    }

    // The pressed-down flag alone changes nothing.
    juce::Image up (juce::Image::ARGB, 64, 64, true), down (juce::Image::ARGB, 64, 64, true);
    {
        juce::Graphics g (up);
        button->paintButton (g, false, false);
    }
    {
        juce::Graphics g (down);
        button->paintButton (g, false, true);
    }
    // The down flag alone leaves the centre pixel unchanged.
    EXPECT_EQ (up.getPixelAt (32, 32), down.getPixelAt (32, 32));
}

TEST (TransportButton, MissingPressedPictureBBlinksWithNothing)
{
    auto button = makeButton (false);
    button->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (shown (*button).withAlpha (1.0f), pressedAColour);
    button->timerCallback();
    // With no pressed-b picture, the B phase draws nothing, so alpha is 0, yet the button stays
    // on.
    EXPECT_EQ (shown (*button).getAlpha(), 0);
    EXPECT_TRUE (button->getToggleState());
    button->timerCallback();
    EXPECT_EQ (shown (*button).withAlpha (1.0f), pressedAColour);
}

TEST (TransportButton, ANonSquareButtonFitsAndCentresItsPicture)
{
    auto button = makeButton();
    button->setSize (100, 50);
    const auto image = render (*button);
    // A 100 x 50 button fits the square picture into 50 x 50, centred and spanning x 25 to 75.
    // Columns 24 and 76 fall outside, 26 and 73 fall inside, and the full height is covered.
    EXPECT_EQ (image.getPixelAt (24, 25).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (26, 25).getAlpha(), 200);
    EXPECT_GT (image.getPixelAt (73, 25).getAlpha(), 200);
    EXPECT_EQ (image.getPixelAt (76, 25).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (50, 0).getAlpha(), 200);
    EXPECT_GT (image.getPixelAt (50, 49).getAlpha(), 200);
}
