/*
 * Drives the editor's context menu and its badge buttons through simulated presses and clicks,
 * reading the modal component count to tell when the menu is open. LinkRecorder captures every
 * address the framework tries to open. Its waitFor() pumps messages until the expected number of
 * links has appeared. The menu tests put the editor on the desktop and make it visible before
 * pressing.
 */
#include "EditorTestHelpers.h"
#include "ProductLinks.h"

#include <gtest/gtest.h>

using namespace gui_helpers;
using namespace editor_helpers;

//==============================================================================
// The pop-up menu needs a display for its window: these tests run under a virtual
// X server (see tests/CMakeLists.txt).
TEST (EditorMenu, OpensOnRightOrControlClickOnThePlateOnly)
{
    SPINbrakeAudioProcessor processor;
    Editor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    const juce::Point<float> plate (20.0f, 20.0f);

    // A plain left click on the plate must open nothing.
    press (editor, plate, juce::ModifierKeys::leftButtonModifier);
    pumpMessages (50);
    EXPECT_EQ (modal().getNumModalComponents(), 0);

    // Both a right click and a control-left click open the menu. Each is dismissed and seen closed
    // before the next press, so the count returns to 0 each time.
    for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                       juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
    {
        press (editor, plate, mods);
        ASSERT_TRUE (pumpUntil ([] { return modal().getNumModalComponents() == 1; }));
        juce::PopupMenu::dismissAllActiveMenus();
        ASSERT_TRUE (pumpUntil ([] { return modal().getNumModalComponents() == 0; }));
    }

    // A right-click on a knob is the knob's: it does not reach the editor's handler.
    Children children (editor);
    auto& knob = children.stopKnob();
    knob.mouseDown (mouseEvent (knob, { 90.0f, 90.0f }, juce::ModifierKeys::rightButtonModifier, { 90.0f, 90.0f }));
    pumpMessages (50);
    EXPECT_EQ (modal().getNumModalComponents(), 0);
}

TEST (EditorMenu, ItsItemOpensTheProductPageOnce)
{
    LinkRecorder links;
    SPINbrakeAudioProcessor processor;
    auto editor = std::make_unique<Editor> (processor);
    editor->addToDesktop (0);
    editor->setVisible (true);

    // Dismissed: nothing opens.
    press (*editor, { 20.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (pumpUntil ([] { return modal().getNumModalComponents() == 1; }));
    // Result 0 is a dismissal. Result 2, used next, selects the product-page item.
    modal().getModalComponent (0)->exitModalState (0);
    pumpMessages (200);
    EXPECT_TRUE (links.opened().isEmpty());

    // Chosen: the product page, once.
    press (*editor, { 20.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (pumpUntil ([] { return modal().getNumModalComponents() == 1; }));
    modal().getModalComponent (0)->exitModalState (2);
    EXPECT_EQ (links.waitFor (1), juce::StringArray (spinbrake::product_links::productPage()));
    EXPECT_EQ (spinbrake::product_links::productPage(), "https://loomhaus.audio/spinbrake");

    // The editor closed while its menu is open: choosing the item opens nothing.
    press (*editor, { 20.0f, 20.0f }, juce::ModifierKeys::rightButtonModifier);
    ASSERT_TRUE (pumpUntil ([] { return modal().getNumModalComponents() == 1; }));
    auto* menuWindow = modal().getModalComponent (0);
    // The SafePointer turns null if destroying the editor also destroys the menu window, so
    // exitModalState is only called on a live window.
    juce::Component::SafePointer<juce::Component> safeMenu (menuWindow);
    editor.reset();
    if (safeMenu != nullptr)
        safeMenu->exitModalState (2);
    pumpMessages (300);
    // Still one link: only the earlier choice opened anything.
    EXPECT_EQ (links.opened().size(), 1);
}

TEST (EditorMenu, BadgesOpenTheirPages)
{
    LinkRecorder links;
    SPINbrakeAudioProcessor processor;
    Editor editor (processor);
    Children children (editor);

    // The maker badge is first and the designer badge second, because Children collects badges in
    // child order.
    children.maker().triggerClick();
    const auto first = links.waitFor (1);
    ASSERT_EQ (first.size(), 1);
    EXPECT_EQ (first[0], "https://loomhaus.audio");

    children.designer().triggerClick();
    const auto both = links.waitFor (2);
    ASSERT_EQ (both.size(), 2);
    EXPECT_EQ (both[1], spinbrake::product_links::designerPage);
}
