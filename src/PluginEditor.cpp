#include "PluginEditor.h"
#include "Parameters.h"
#include "ProductLinks.h"
#include "WindowFit.h"

#include <BinaryData.h>

namespace
{
    // The base plate's pixel grid, in which every child's rectangle is given.
    constexpr float designWidth = (float) SPINbrakeAudioProcessorEditor::maximumWidth;
    constexpr float designHeight = (float) SPINbrakeAudioProcessorEditor::maximumHeight;

    // 1070 / 1470 in single precision, widened: the ratio the artwork was drawn at.
    constexpr double aspectRatio = (double) (designWidth / designHeight);

    constexpr int menuItemProductPage = 2;

    juce::Image loadImage (const char* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }

    /** A design-space rectangle scaled to the editor's current size. Each child takes
        the scale afresh, and each coordinate is rounded on its own (halves to even). */
    juce::Rectangle<int> scaled (const juce::Component& editor, juce::Rectangle<float> design)
    {
        const auto sx = (float) editor.getWidth() / designWidth;
        const auto sy = (float) editor.getHeight() / designHeight;

        return { juce::roundToInt (design.getX() * sx), juce::roundToInt (design.getY() * sy),
                 juce::roundToInt (design.getWidth() * sx), juce::roundToInt (design.getHeight() * sy) };
    }

    void openLink (const juce::String& address)
    {
        juce::URL (address).launchInDefaultBrowser();
    }

    void setBadgeImages (juce::ImageButton& badge, const juce::Image& image)
    {
        badge.setImages (false, true, true,
                         image, 1.0f, juce::Colour (0x00000000),
                         image, 1.0f, juce::Colour (0x2200ffff),
                         image, 0.92f, juce::Colour (0x00000000),
                         0.0f);
    }
}

//==============================================================================
SPINbrakeAudioProcessorEditor::ImageKnob::ImageKnob (juce::Image image)
    : knobImage (std::move (image))
{
    setSliderStyle (RotaryHorizontalVerticalDrag);
    setTextBoxStyle (NoTextBox, true, 0, 0);
    setRotaryParameters (3.9269907f, 8.6393795f, true);
    setMouseDragSensitivity (260);
}

SPINbrakeAudioProcessorEditor::ImageKnob::~ImageKnob() = default;

void SPINbrakeAudioProcessorEditor::ImageKnob::paint (juce::Graphics& g)
{
    if (knobImage.isNull())
        return;

    const auto proportion = valueToProportionOfLength (getValue());
    const auto s = juce::jmin ((float) getWidth() / (float) knobImage.getWidth(),
                               (float) getHeight() / (float) knobImage.getHeight());
    const auto cx = (float) getWidth() * 0.5f;
    const auto cy = (float) getHeight() * 0.5f;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // The still layer: rim, gap and grip, with the pivot on the component's centre.
    const auto toCentre = juce::AffineTransform::translation (-pivotX, -pivotY);
    g.drawImageTransformed (knobImage, toCentre.scaled (s).translated (cx, cy), false);

    // The turning layer: the same picture rotated about the pivot, seen only through
    // the cap's disc. The cap is opaque there, so it hides the still copy beneath.
    juce::Graphics::ScopedSaveState state (g);
    const auto r = capRadius * s;
    juce::Path disc;
    disc.addEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.reduceClipRegion (disc);

    const auto angle = (float) proportion * 4.712389f - 2.3561945f;
    g.drawImageTransformed (knobImage, toCentre.rotated (angle).scaled (s).translated (cx, cy), false);
}

//==============================================================================
SPINbrakeAudioProcessorEditor::TransportButton::TransportButton (juce::Image released,
                                                                 juce::Image pressedA,
                                                                 juce::Image pressedB)
    : juce::Button ("Start / Stop"),
      releasedImage (std::move (released)),
      pressedImageA (std::move (pressedA)),
      pressedImageB (std::move (pressedB))
{
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    juce::Button::setTooltip ("Stop the tape or restart the turntable motor");
}

SPINbrakeAudioProcessorEditor::TransportButton::~TransportButton() = default;

void SPINbrakeAudioProcessorEditor::TransportButton::clicked()
{
    // Runs once for every change of the toggle state, whoever made it: a click, the
    // host through the attachment, or the attachment's first update.
    blinkPhase = false;

    if (getToggleState())
        startTimer (blinkIntervalMs);
    else
        stopTimer();

    repaint();
}

void SPINbrakeAudioProcessorEditor::TransportButton::timerCallback()
{
    if (getToggleState())
    {
        blinkPhase = ! blinkPhase;
    }
    else
    {
        stopTimer();
        blinkPhase = false;
    }

    repaint();
}

void SPINbrakeAudioProcessorEditor::TransportButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto& image = ! getToggleState() ? releasedImage
                                           : (blinkPhase ? pressedImageB : pressedImageA);
    if (image.isNull())
        return;

    g.setOpacity (shouldDrawButtonAsHighlighted ? 1.0f : 0.97f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}

//==============================================================================
SPINbrakeAudioProcessorEditor::SPINbrakeAudioProcessorEditor (SPINbrakeAudioProcessor& p)
    : AudioProcessorEditor (&p),
      basePlateImage (loadImage (BinaryData::spinbrakebaseplatecleanv2_png, BinaryData::spinbrakebaseplatecleanv2_pngSize)),
      makerBadgeImage (loadImage (BinaryData::spinbrakeloomhausbadgev1_png, BinaryData::spinbrakeloomhausbadgev1_pngSize)),
      designerBadgeImage (loadImage (BinaryData::spinbrakevantorbadgev1_png, BinaryData::spinbrakevantorbadgev1_pngSize)),
      stopKnob (loadImage (BinaryData::spinbrakestopspeedknobv1_png, BinaryData::spinbrakestopspeedknobv1_pngSize)),
      startKnob (loadImage (BinaryData::spinbrakestartspeedknobv1_png, BinaryData::spinbrakestartspeedknobv1_pngSize)),
      transportButton (loadImage (BinaryData::spinbrakestartstopreleasedv1_png, BinaryData::spinbrakestartstopreleasedv1_pngSize),
                       loadImage (BinaryData::spinbrakestartstoppressedav1_png, BinaryData::spinbrakestartstoppressedav1_pngSize),
                       loadImage (BinaryData::spinbrakestartstoppressedbv1_png, BinaryData::spinbrakestartstoppressedbv1_pngSize)),
      makerBadgeButton (juce::String()),
      designerBadgeButton (juce::String())
{
    setOpaque (true);

    // The usual size, unless the screen is too small for it and the host's window
    // around it: then the largest that fits, so that nothing is out of reach.
    namespace fit = spinbrake::window_fit;
    const auto userArea = fit::mainDisplayUserArea();
    const auto size = userArea.isEmpty() ? juce::Rectangle<int> (initialWidth, initialHeight)
                                         : fit::editorSizeFor (fit::roomInsideHostWindow (userArea));
    setSize (size.getWidth(), size.getHeight());
    setResizable (true, true);

    if (auto* boundsConstrainer = getConstrainer())
    {
        // Straight to the constrainer: the current size already meets these limits.
        boundsConstrainer->setFixedAspectRatio (aspectRatio);
        boundsConstrainer->setSizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    }

    stopKnob.setTooltip (juce::String::fromUTF8 ("STOP SPEED \xe2\x80\x94 drag to set how quickly the tape slows down"));
    startKnob.setTooltip (juce::String::fromUTF8 ("START SPEED \xe2\x80\x94 drag to set how quickly the turntable restarts"));

    addAndMakeVisible (stopKnob);
    addAndMakeVisible (startKnob);
    addAndMakeVisible (transportButton);

    using APVTS = juce::AudioProcessorValueTreeState;
    stopAttachment = std::make_unique<APVTS::SliderAttachment> (p.parameters, spinbrake::parameters::stopTime, stopKnob);
    startAttachment = std::make_unique<APVTS::SliderAttachment> (p.parameters, spinbrake::parameters::startTime, startKnob);
    transportAttachment = std::make_unique<APVTS::ButtonAttachment> (p.parameters, spinbrake::parameters::transport, transportButton);

    setBadgeImages (makerBadgeButton, makerBadgeImage);
    makerBadgeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    makerBadgeButton.setTooltip (spinbrake::product_links::makerTooltip());
    makerBadgeButton.onClick = [] { openLink (spinbrake::product_links::makerSite()); };
    addAndMakeVisible (makerBadgeButton);

    setBadgeImages (designerBadgeButton, designerBadgeImage);
    designerBadgeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    designerBadgeButton.setTooltip (spinbrake::product_links::designerTooltip());
    designerBadgeButton.onClick = [] { openLink (spinbrake::product_links::designerPage); };
    addAndMakeVisible (designerBadgeButton);
}

SPINbrakeAudioProcessorEditor::~SPINbrakeAudioProcessorEditor() = default;

//==============================================================================
void SPINbrakeAudioProcessorEditor::paint (juce::Graphics& g)
{
    if (basePlateImage.isNull())
    {
        g.fillAll (juce::Colour (0xff363838));
        return;
    }

    g.drawImage (basePlateImage, getLocalBounds().toFloat());
}

void SPINbrakeAudioProcessorEditor::resized()
{
    // clang-format off
    stopKnob.setBounds            (scaled (*this, { 170.0f,  195.0f, 310.0f, 310.0f }));
    startKnob.setBounds           (scaled (*this, { 594.0f,  195.0f, 310.0f, 310.0f }));
    transportButton.setBounds     (scaled (*this, { 224.0f,  675.0f, 622.0f, 622.0f }));
    makerBadgeButton.setBounds    (scaled (*this, { 55.0f,  1287.0f, 405.0f, 120.0f }));
    designerBadgeButton.setBounds (scaled (*this, { 748.0f, 1290.0f, 270.0f, 118.0f }));
    // clang-format on
}

//==============================================================================
void SPINbrakeAudioProcessorEditor::mouseDown (const juce::MouseEvent& e)
{
    // A right-click, or a click with Control held. On macOS the framework counts both
    // as a pop-up menu click; elsewhere it counts only the right button, so Control is
    // tested as well to keep the gesture the same on every platform.
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown())
        showMenu();
}

void SPINbrakeAudioProcessorEditor::showMenu()
{
    juce::PopupMenu menu;
    menu.addItem (menuItemProductPage, "SPINbrake " JucePlugin_VersionString, true, false);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safeThis = juce::Component::SafePointer<SPINbrakeAudioProcessorEditor> (this)] (int result) {
        if (safeThis == nullptr)
            return;

        if (result == menuItemProductPage)
            openLink (spinbrake::product_links::productPage());
    });
}
