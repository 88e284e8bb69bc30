// The demo game's drawn pictures: every name the pages use decodes as a GIF
// of the expected size, and unknown names give nothing.

#include "pictures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <set>

using namespace demo;

TEST(DemoPictures, EveryPictureDecodes)
{
    const char *names[] = {"go_n_s.gif",     "go_s_s.gif",     "go_w_s.gif",      "go_e_s.gif",
                           "go10_s.gif",     "go5_s.gif",      "go2_s.gif",       "go4_s.gif",
                           "go3_s.gif",      "go6_s.gif",      "go7_s.gif",       "go_d_s.gif",
                           "go_u_s.gif",     "go_out_s.gif",   "trap.gif",        "flag.jpg",
                           "mob.gif",        "res.gif",        "unlock_2_s.gif",  "unlock_3_s.gif",
                           "unlock_4_s.gif", "unlock_5_s.gif", "unlock_10_s.gif", "unlock_6_s.gif",
                           "unlock_7_s.gif", "unlock_8_s.gif"};
    for (const char *name : names) {
        const auto bytes = PictureBytes(name);
        ASSERT_TRUE(bytes) << name;
        QImage image;
        ASSERT_TRUE(
            image.loadFromData(reinterpret_cast<const uchar *>(bytes->data()), int(bytes->size()), "GIF"))
            << name;
        EXPECT_EQ(image.size(), QSize(40, 40)) << name;
        // Not one flat colour: something is drawn on the background.
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        EXPECT_GE(colours.size(), 2u) << name;
    }
}

TEST(DemoPictures, EncodesExactPixels)
{
    // 300 pixels cross the clear codes that keep the code width fixed.
    const unsigned palette[] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    std::string px;
    for (int i = 0; i < 300; ++i)
        px += static_cast<char>(i % 4);
    const std::string gif = EncodeGif(20, 15, px, palette, 4);
    QImage image;
    ASSERT_TRUE(image.loadFromData(reinterpret_cast<const uchar *>(gif.data()), int(gif.size()), "GIF"));
    ASSERT_EQ(image.size(), QSize(20, 15));
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(image.pixel(i % 20, i / 20) & 0xFFFFFF, palette[i % 4]) << "pixel " << i;
}

TEST(DemoPictures, UnknownNamesGiveNothing)
{
    for (const char *name : {"", "go_x_s.gif", "../main.cpp", "go1_s.gif", "unlock_9_s.gif", "GO_N_S.GIF"})
        EXPECT_FALSE(PictureBytes(name)) << name;
}
