// Scene lights as values: the preshoot flag, types, positions on the shape
// and scaling.
#include <gtest/gtest.h>

#include "LightFixtures.h"
#include "dll/tov/core/radiosity/distributions/DiIsotropicDdf.h"
#include "dll/tov/core/radiosity/distributions/DirectionalDdf.h"

using namespace Xo;
using namespace LightFixtures;

// Turns a host light description, a distribution and an optional source geometry into a light
// through makeLight, then checks what that light reports. The first test runs a table over the two
// host flags and the intensity. The second reuses one host light, so its changes of type can come
// only from the geometry and the distribution passed along.
TEST(SceneLight, PreshootNeedsASourceAndSomeLight)
{
    struct Case {
        std::uint8_t preshoot, isSource;
        Rgb intensity;
        bool inPreshoot;
    } cases[] = {
        {1, 1, Rgb(1, 0, 0), true},  {1, 1, Rgb(0, 0, -1), true}, {1, 1, Rgb(0, 0, 0), false},
        {1, 0, Rgb(1, 1, 1), false}, {0, 1, Rgb(1, 1, 1), false},
    };
    // The row with intensity (0, 0, -1) expects true: one nonzero channel is enough, whatever its
    // sign.
    for (const Case& c : cases) {
        HostLight h;
        h.preshoot = c.preshoot;
        h.isSource = c.isSource;
        h.intensity = c.intensity;
        EXPECT_EQ(makeLight(h, std::make_unique<DiIsotropicDdf>())->isInPreshoot(), c.inPreshoot)
            << int(c.preshoot) << int(c.isSource) << " " << c.intensity.r << c.intensity.g << c.intensity.b;
    }
}

TEST(SceneLight, TypePositionAndScale)
{
    HostLight h;
    h.position = GePoint3<float>(1, 2, 3);
    auto point = makeLight(h, std::make_unique<DiIsotropicDdf>());
    EXPECT_EQ(point->getType(), SdLight::TypePoint);
    // Without a geometry, u and v have no effect and the host position comes back.
    EXPECT_EQ(point->getPosition(0.3f, 0.9f), GePoint3<float>(1, 2, 3));

    auto line = makeLight(h, std::make_unique<DiIsotropicDdf>(),
                          std::make_unique<LineSourceGeometry>(GePoint3<float>(0, 0, 0), GePoint3<float>(4, 0, 0)));
    EXPECT_EQ(line->getType(), SdLight::TypeLine);
    // A quarter of the way to (4, 0, 0). The host position (1, 2, 3) is not added.
    EXPECT_EQ(line->getPosition(0.25f, 0.9f), GePoint3<float>(1, 0, 0));
    line->scale(2.0f);
    EXPECT_EQ(line->_position, GePoint3<float>(2, 4, 6));
    // Scaling reaches the geometry too: the far end moves from 4 to 8, so a quarter is now 2.
    EXPECT_EQ(line->getPosition(0.25f, 0.0f), GePoint3<float>(2, 0, 0));

    auto sphere = makeLight(h, std::make_unique<DiIsotropicDdf>(),
                            std::make_unique<SdSphericalSourceGeometry>(GePoint3<float>(0, 0, 0), 1.0f));
    EXPECT_EQ(sphere->getType(), SdLight::TypeSphere);
    // A delta distribution makes any light directional.
    auto beam = makeLight(h, std::make_unique<DirectionalDdf>(),
                          std::make_unique<SdSphericalSourceGeometry>(GePoint3<float>(0, 0, 0), 1.0f));
    EXPECT_EQ(beam->getType(), SdLight::TypeDirectional);
}
