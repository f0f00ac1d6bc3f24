#pragma once

#include <juce_core/juce_core.h>

/** The web addresses the editor opens, and the names shown in its badge tooltips.
    The maker's site and the product page are the ones given to the build. */
namespace spinbrake::product_links
{
    // clang-format off
    inline juce::String makerSite()   { return JucePlugin_ManufacturerWebsite; }
    inline juce::String productPage() { return SPINBRAKE_PRODUCT_PAGE; }

    inline constexpr const char* designerName    = "Vantor";
    inline constexpr const char* designerNetwork = "Instagram";
    inline constexpr const char* designerHandle  = "@vantor.design";
    inline constexpr const char* designerPage    = "https://www.instagram.com/vantor.design/";

    inline juce::String makerTooltip()    { return "Open " + juce::URL (makerSite()).getDomain(); }
    // clang-format on
    inline juce::String designerTooltip()
    {
        return juce::String ("Open ") + designerName + " on " + designerNetwork + " (" + designerHandle + ")";
    }
}
