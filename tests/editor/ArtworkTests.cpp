/*
 * Checks the embedded picture resources against a local table of expected names, file names, byte
 * counts, sizes and formats, then inspects the decoded pixels that the widgets rely on. Each test
 * walks the table from resources() and calls decode() where pixels matter. The knob and button
 * tests pick entries by position, so the table's order must match the generated resource list.
 * Geometry checks measure pixel centres against fixed pivots with distance().
 */
#include <BinaryData.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
    // One expected resource: its lookup name, its original file name, the embedded bytes with
    // their length, and the decoded width, height and whether it should have an alpha channel.
    struct Resource
    {
        const char* name;
        const char* fileName;
        const char* data;
        int size;
        int width, height;
        bool hasAlpha;
    };

    // Built on the first call and shared by every test. Entries follow the generated list's order,
    // which the first test checks; later tests reach the knob at index 1 and the button pictures
    // at 3 to 5 by that order.
    const std::vector<Resource>& resources()
    {
        using namespace BinaryData;
        // clang-format off
        static const std::vector<Resource> table {
            { "spinbrakebaseplatecleanv2_png",    "spinbrake-base-plate-clean-v2.png",     spinbrakebaseplatecleanv2_png,    spinbrakebaseplatecleanv2_pngSize,    1070, 1470, false },
            { "spinbrakestopspeedknobv1_png",     "spinbrake-stop-speed-knob-v1.png",      spinbrakestopspeedknobv1_png,     spinbrakestopspeedknobv1_pngSize,     1254, 1254, true },
            { "spinbrakestartspeedknobv1_png",    "spinbrake-start-speed-knob-v1.png",     spinbrakestartspeedknobv1_png,    spinbrakestartspeedknobv1_pngSize,    1254, 1254, true },
            { "spinbrakestartstopreleasedv1_png", "spinbrake-start-stop-released-v1.png",  spinbrakestartstopreleasedv1_png, spinbrakestartstopreleasedv1_pngSize, 1254, 1254, true },
            { "spinbrakestartstoppressedav1_png", "spinbrake-start-stop-pressed-a-v1.png", spinbrakestartstoppressedav1_png, spinbrakestartstoppressedav1_pngSize, 1254, 1254, true },
            { "spinbrakestartstoppressedbv1_png", "spinbrake-start-stop-pressed-b-v1.png", spinbrakestartstoppressedbv1_png, spinbrakestartstoppressedbv1_pngSize, 1254, 1254, true },
            { "spinbrakeloomhausbadgev1_png",     "spinbrake-loomhaus-badge-v1.png",       spinbrakeloomhausbadgev1_png,     spinbrakeloomhausbadgev1_pngSize,     2172, 724,  true },
            { "spinbrakevantorbadgev1_png",       "spinbrake-vantor-badge-v1.png",         spinbrakevantorbadgev1_png,       spinbrakevantorbadgev1_pngSize,       1774, 887,  true },
        };
        // clang-format on
        return table;
    }

    juce::Image decode (const Resource& r)
    {
        // Decodes straight from the embedded bytes, with no image cache involved.
        return juce::ImageFileFormat::loadFrom (r.data, (size_t) r.size);
    }

    // Euclidean distance from (x, y) to (cx, cy). Callers pass pixel centres, hence their added
    // 0.5.
    float distance (float x, float y, float cx, float cy) { return std::hypot (x - cx, y - cy); }
}

TEST (Artwork, TableListsTheEightResourcesInOrder)
{
    // Asserted first so that the loop's eight fixed indices never read past the generated arrays.
    ASSERT_EQ (BinaryData::namedResourceListSize, 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_STREQ (BinaryData::namedResourceList[i], resources()[(size_t) i].name);
        EXPECT_STREQ (BinaryData::originalFilenames[i], resources()[(size_t) i].fileName);
    }
}

TEST (Artwork, EveryBlockIsItsWholePngFile)
{
    // The standard PNG signature, and the final IEND chunk (zero length, type, checksum). Matching
    // both ends shows that each block holds one complete file, neither cut short nor padded.
    static const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    static const unsigned char iend[] = { 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82 };

    for (const auto& r : resources())
    {
        SCOPED_TRACE (r.fileName);
        // More than 20 bytes, so the 8-byte head read and the 12-byte tail read both stay inside
        // the block.
        ASSERT_GT (r.size, 20);
        EXPECT_EQ (std::memcmp (r.data, signature, sizeof (signature)), 0);
        EXPECT_EQ (std::memcmp (r.data + r.size - 12, iend, sizeof (iend)), 0);

        // Compares against the file in the source tree's resources folder, so a picture changed on
        // disk but not re-embedded fails here.
        const auto file = juce::File (SPINBRAKE_SOURCE_DIR).getChildFile ("resources").getChildFile (r.fileName);
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (file.loadFileAsData (onDisk));
        EXPECT_EQ ((size_t) r.size, onDisk.getSize());
        EXPECT_EQ (std::memcmp (r.data, onDisk.getData(), onDisk.getSize()), 0);
    }
}

TEST (Artwork, TheTwoKnobsAreSeparateBlocksOfIdenticalBytes)
{
    // Different addresses show there are two embedded copies rather than one shared array; the
    // byte comparison shows they hold the same picture.
    EXPECT_NE (BinaryData::spinbrakestopspeedknobv1_png, BinaryData::spinbrakestartspeedknobv1_png);
    ASSERT_EQ (BinaryData::spinbrakestopspeedknobv1_pngSize, BinaryData::spinbrakestartspeedknobv1_pngSize);
    EXPECT_EQ (std::memcmp (BinaryData::spinbrakestopspeedknobv1_png, BinaryData::spinbrakestartspeedknobv1_png,
                            (size_t) BinaryData::spinbrakestopspeedknobv1_pngSize),
               0);
}

TEST (Artwork, LookupsFindResourceNamesAndNothingElse)
{
    for (const auto& r : resources())
    {
        // Starts at -1 so that a lookup which never writes the size fails the check that follows.
        int size = -1;
        EXPECT_EQ (BinaryData::getNamedResource (r.name, size), r.data) << r.name;
        EXPECT_EQ (size, r.size);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (r.name), r.fileName);
    }

    // Near misses that must all fail: the file name, upper and mixed case, the name without its
    // suffix, the empty string, a non-ASCII byte sequence, and a name one letter away from a real
    // one.
    for (const char* miss : { "spinbrake-stop-speed-knob-v1.png", "SPINBRAKEBASEPLATECLEANV2_PNG", "Spinbrakebaseplatecleanv2_png",
                              "spinbrakebaseplatecleanv2", "", "\xc3\xa9", "spinbrakestartstoppressedcv1_png" })
    {
        // A nonzero start shows that a miss actively resets the size to 0 rather than leaving it
        // untouched.
        int size = 12345;
        EXPECT_EQ (BinaryData::getNamedResource (miss, size), nullptr) << miss;
        EXPECT_EQ (size, 0) << miss;
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (miss), nullptr) << miss;
    }

    int size = 12345;
    // A null name is treated like any other miss: a null result and a size of 0.
    EXPECT_EQ (BinaryData::getNamedResource (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (Artwork, DecodesToTheTabledSizesAndFormats)
{
    for (const auto& r : resources())
    {
        SCOPED_TRACE (r.fileName);
        const auto image = decode (r);
        // Asserted so the size checks never run on an image that failed to decode.
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), r.width);
        EXPECT_EQ (image.getHeight(), r.height);
        EXPECT_EQ (image.hasAlphaChannel(), r.hasAlpha);
    }
}

TEST (Artwork, KnobCapCoversTheTurningDiscAndNothingLiesBeyondTheGrip)
{
    // The knob widget turns the disc of radius 405 about the pivot over a still copy
    // of the same picture: the disc must be opaque or the still pointer shows through.
    const auto knob = decode (resources()[1]);
    // Index 1 is the stop-speed knob. The two knobs hold identical bytes, so this check covers
    // both.
    const juce::Image::BitmapData pixels (knob, juce::Image::BitmapData::readOnly);
    int thinInside = 0, opaqueOutside = 0, insideCount = 0;

    for (int y = 0; y < knob.getHeight(); ++y)
        for (int x = 0; x < knob.getWidth(); ++x)
        {
            // The pivot is (627.5, 596) in artwork pixels. Pixel centres are measured, so a pixel
            // counts as inside only when its centre lies within the radius.
            const auto d = distance ((float) x + 0.5f, (float) y + 0.5f, 627.5f, 596.0f);
            const auto alpha = pixels.getPixelColour (x, y).getAlpha();
            if (d <= 405.0f)
            {
                ++insideCount;
                // Inside the disc, anything below 250 of 255 alpha counts as see-through.
                thinInside += alpha < 250 ? 1 : 0;
            }
            // The band from 405 to 575 is the still grip and is not checked. Beyond 575, every
            // pixel must have zero alpha.
            if (d >= 575.0f) opaqueOutside += alpha > 0 ? 1 : 0;
        }

    // A disc of radius 405 holds about pi times 405 squared, roughly 515,000 pixels, so this shows
    // the scan really covered the disc.
    EXPECT_GT (insideCount, 500000);
    EXPECT_EQ (thinInside, 0);
    EXPECT_EQ (opaqueOutside, 0);

    // The pointer is a dark slot straight above the pivot.
    EXPECT_LT (pixels.getPixelColour (627, 596 - 300).getBrightness(), 0.25f);
    // 300 pixels below the pivot lies on the cap, away from the pointer, and must be clearly
    // brighter.
    EXPECT_GT (pixels.getPixelColour (627, 596 + 300).getBrightness(), 0.4f);
}

TEST (Artwork, ButtonPicturesDifferOnlyInTheLitRing)
{
    // Indices 3, 4 and 5 are released, pressed-a and pressed-b.
    const auto released = decode (resources()[3]);
    const auto pressedA = decode (resources()[4]);
    const auto pressedB = decode (resources()[5]);
    const juce::Image::BitmapData r (released, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData a (pressedA, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (pressedB, juce::Image::BitmapData::readOnly);

    int differentOutside = 0, differentInsideA = 0, differentInsideB = 0, ringPixels = 0;

    for (int y = 0; y < 1254; ++y)
        for (int x = 0; x < 1254; ++x)
        {
            // The ring is centred at (623.3, 610.7), slightly off the image centre.
            const auto d = distance ((float) x + 0.5f, (float) y + 0.5f, 623.3f, 610.7f);
            const auto pr = r.getPixelColour (x, y), pa = a.getPixelColour (x, y), pb = b.getPixelColour (x, y);

            // Alpha must match across all three pictures at every pixel, the ring included.
            if (pr.getAlpha() != pa.getAlpha() || pr.getAlpha() != pb.getAlpha())
                ++differentOutside;   // one shared alpha channel, everywhere

            // Outside radii 400 to 490, all colours must match. The band from 430 to 455 is the
            // lit ring itself; the bands 400 to 430 and 455 to 490 are left unchecked as
            // transition.
            if (d < 400.0f || d > 490.0f)
            {
                differentOutside += (pr != pa || pr != pb) ? 1 : 0;
            }
            else if (d > 430.0f && d < 455.0f)
            {
                ++ringPixels;
                differentInsideA += pr != pa ? 1 : 0;
                differentInsideB += pr != pb ? 1 : 0;
            }
        }

    EXPECT_EQ (differentOutside, 0);
    // More than half of the ring pixels must change, not just a few.
    EXPECT_GT (differentInsideA, ringPixels / 2);
    EXPECT_GT (differentInsideB, ringPixels / 2);

    // Released: green on the right, red on the left; pressed-b swaps the halves.
    const auto right = r.getPixelColour (623 + 442, 610), left = r.getPixelColour (623 - 442, 610);
    EXPECT_GT (right.getGreen(), right.getRed());
    EXPECT_GT (left.getRed(), left.getGreen());
    const auto rightB = b.getPixelColour (623 + 442, 610), leftB = b.getPixelColour (623 - 442, 610);
    EXPECT_GT (rightB.getRed(), rightB.getGreen());
    EXPECT_GT (leftB.getGreen(), leftB.getRed());
}
