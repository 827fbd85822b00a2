// JSON scenes into host nodes: meshes inline and from OBJ files, materials,
// transforms through the hierarchy, lights in physical units, camera,
// exposure, units; the errors of bad scenes with their files and lines; the
// bundled room.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "platform/host/CoreInterface.h"
#include "platform/host/GenCamera.h"
#include "platform/host/GenLight.h"
#include "platform/host/MeshNormalSpec.h"
#include "platform/host/PhotometricLight.h"
#include "platform/host/SkyLight.h"
#include "platform/host/app/JsonDocument.h"
#include "platform/host/app/SceneImport.h"
#include "platform/host/app/SceneLights.h"

namespace {

// Each test builds a scene from JSON text, usually through importText with files held in memory,
// then finds nodes by name from the scene's root and checks the host objects they carry. The flux
// helpers recompute the light output from the stored values, so the tests check physical results
// and not just copied numbers. Bad scenes run through one parameterized test, whose table gives
// the text and the place the error must name. The last two tests read the disk under
// XO_EXAMPLES_DIR. The master scale is process-wide state: the test that installs a scene resets
// it at the end.
constexpr double kPi = 3.14159265358979323846;

// The fixed name "scene.json" is what errors report as their file, and BadScene uses it as its
// default, so the two must stay equal. Without a second argument the scene can refer to no OBJ or
// web file.
ImportedScene importText(const std::string& text, const MemorySceneFiles& files = {})
{
    return ImportSceneText(text, "scene.json", files);
}

// Returns the mesh inside the node's object, not a copy: nodes that share an object give the same
// mesh, and a change made through the reference is seen by all of them. The node must carry a
// TriObject.
Mesh& meshOf(INode* node)
{
    auto* tri = dynamic_cast<TriObject*>(node->GetObjectRef());
    EXPECT_NE(tri, nullptr) << node->GetName();
    return tri->GetMesh();
}

// A missing node is recorded as a failure here, but an object of another class just comes back as
// null, so a caller that wants to pin the class has to check the result. The scene keeps
// ownership, so the pointer is good only while the scene lives.
template <class T> T* objectOf(const ImportedScene& s, const char* name)
{
    INode* n = s.root->FindNodeByName(name);
    EXPECT_NE(n, nullptr) << name;
    return n ? dynamic_cast<T*>(n->GetObjectRef()) : nullptr;
}

// Compares each component on its own, so eps bounds the error per axis and not the distance.
// Rotations in float leave small residues where the exact answer is 0, which rules out an exact
// comparison.
void expectNear(const Point3& a, const Point3& b, float eps = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(SceneImport, InlineMeshWithChannelsMaterialsAndNodeState)
{
    const ImportedScene s = importText(R"({
      "units": {"unit": "cm", "scale": 2},
      "materials": [
        {"name": "a", "class": "standard", "diffuse": [0.5, 0.25, 0.125], "transparency": 0.2, "twoSided": true},
        {"name": "b", "class": "standard"},
        {"name": "ab", "class": "multi", "subMaterials": ["a", null, "b"], "count": 4}
      ],
      "nodes": [{
        "name": "tri", "material": "ab", "wireColor": "#ff8000", "hidden": true, "visibility": 0.5,
        "radiosityProperties": {"excluded": true, "meshingSize": 0.25, "castShadows": false, "rayMultiplier": 2.5},
        "adaptiveSubdivision": {"initialMeshSize": 0.5},
        "mesh": {
          "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0], [1, 1, 0]],
          "faces": [[0, 1, 2], [1, 3, 2]],
          "materialIds": [2, 65535],
          "smoothingGroups": [1, 4294967295],
          "uvs": [[0, 0], [1, 0, 0.5]], "uvFaces": [[0, 1, 0], [1, 1, 0]],
          "normals": [[0, 0, 3], [0, 1, 1], [0, 0, 1], [1, 0, 1]]
        }
      }]
    })");
    EXPECT_EQ(s.units.unitType, UNITS_CENTIMETERS);
    // The scale multiplies the unit: 2 x 0.01 m = 0.02 m to a scene unit.
    EXPECT_DOUBLE_EQ(s.units.metresPerUnit, 0.02);

    INode* node = s.root->FindNodeByName("tri");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetParentNode(), s.root.get());
    // The colour is packed with red in the lowest byte, the reverse of the hex string: ff, 80, 00
    // becomes 0x000080ff.
    EXPECT_EQ(node->GetWireColor(), 0x000080ffu);
    EXPECT_TRUE(node->IsHidden());
    EXPECT_FLOAT_EQ(node->GetVisibility(0), 0.5f);
    EXPECT_TRUE(node->GetRadiosityProperties()->IsExcluded());
    EXPECT_FALSE(node->GetRadiosityProperties()->CastShadows());
    // Not set in the JSON, so this pins the default and shows that switching off castShadows
    // leaves its neighbour alone.
    EXPECT_TRUE(node->GetRadiosityProperties()->ReceiveIllumination());
    // 0.25, 2.5 and 0.5 are exact in binary, so they survive the step from double to float and can
    // be compared with ==.
    EXPECT_EQ(node->GetRadiosityProperties()->GetMeshingSize(), 0.25f);
    EXPECT_EQ(node->GetRadiosityProperties()->GetRayMultiplier(), 2.5f);
    EXPECT_EQ(node->GetAdaptiveSubdivision()->GetInitialMeshSize(), 0.5f);

    const Mesh& m = meshOf(node);
    ASSERT_EQ(m.getNumVerts(), 4);
    ASSERT_EQ(m.getNumFaces(), 2);
    EXPECT_EQ(m.faces[1].v[1], 3u);
    EXPECT_EQ(m.faces[0].getMatID(), 2);
    // 65535 is the largest id accepted; the error table holds 65536 as the first one refused.
    EXPECT_EQ(m.faces[1].getMatID(), 65535);
    // 4294967295 sets all 32 group bits. It does not fit a signed 32-bit int, so the import must
    // carry it as unsigned.
    EXPECT_EQ(m.faces[1].getSmGroup(), 0xffffffffu);
    ASSERT_TRUE(m.mapSupport(1));
    // Texture vertices have their own count and their own faces: two of them serve a mesh of four
    // vertices.
    EXPECT_EQ(m.getNumMapVerts(1), 2);
    EXPECT_EQ(m.Map(1).tv[1], UVVert(1.0f, 0.0f, 0.5f));
    EXPECT_EQ(m.Map(1).tf[1], TVFace(1, 1, 0));
    // One normal per vertex: the faces index them; each is unit length.
    const MeshNormalSpec* spec = m.GetSpecifiedNormals();
    ASSERT_NE(spec, nullptr);
    // Corner 0 of face 0 is vertex 0, whose normal was given as (0,0,3) and is brought to length
    // 1.
    expectNear(spec->GetNormal(0, 0), Point3(0, 0, 1));
    // Corner 1 of face 1 is vertex 3, not 1: its normal (1,0,1) divided by the square root of 2
    // gives 0.7071 on x and z. An index taken from the wrong face or corner would give another
    // normal.
    expectNear(spec->GetNormal(1, 1), Point3(0.70710677f, 0, 0.70710677f));

    // The multi-material: slots by id, an empty one, materials shared by name.
    Mtl* multi = node->GetMtl();
    ASSERT_NE(multi, nullptr);
    ASSERT_TRUE(multi->IsMultiMtl());
    // The list has three entries, but "count" asks for four slots, so the last one stays empty.
    EXPECT_EQ(multi->NumSubMtls(), 4);
    // The pointers are compared: the slot must hold the very material of the scene's list, so that
    // an edit to it shows wherever it is used.
    EXPECT_EQ(multi->GetSubMtl(0), s.FindMaterial("a"));
    EXPECT_EQ(multi->GetSubMtl(1), nullptr);
    // Face 0 has id 2, which selects the third entry, "b"; the null in between keeps its place and
    // does not shift the later ones.
    EXPECT_EQ(multi->GetSubMtlForId(m.faces[0].getMatID()), s.FindMaterial("b"));
    Mtl* a = s.FindMaterial("a");
    EXPECT_EQ(a->GetDiffuse().g, 0.25f);
    EXPECT_FLOAT_EQ(a->GetTransparency(), 0.2f);
    EXPECT_TRUE(a->Requirements(0) & MTL_REQ_TWO_SIDED);
    // The multi-material counts as one of the three; the null entry adds none.
    EXPECT_EQ(s.materials.size(), 3u);
}

TEST(SceneImport, ChildrenArePlacedInTheirParentsFrame)
{
    // The parent has a scale, a rotation and an offset at once, so a wrong order of the three
    // would move the children to other places. Transforms act on row vectors, so the last three
    // numbers of "matrix" are the translation.
    const ImportedScene s = importText(R"({"nodes": [
      {"name": "parent", "transform": {"position": [1, 2, 3], "rotation": [0, 0, 90], "scale": 2},
       "children": [
         {"name": "child", "transform": {"position": [1, 0, 0]},
          "children": [{"name": "grandchild", "transform": {"matrix": [0,0,1, 0,1,0, -1,0,0, 0,0,5]}}]},
         {"name": "aimed", "transform": {"position": [0, 0, 0], "target": [0, 1, 0]}}]}
    ]})");
    const Matrix3 child = s.root->FindNodeByName("child")->GetNodeTM(0);
    // (1,0,0) scaled by 2, turned 90 degrees about z (x toward y), moved by (1,2,3).
    expectNear(child.GetTrans(), Point3(1, 4, 3));
    const Matrix3 grand = s.root->FindNodeByName("grandchild")->GetNodeTM(0);
    // Local (0,0,5) goes through the child's frame: z stays z, scaled by 2.
    expectNear(grand.GetTrans(), Point3(1, 4, 13));
    // Subtracting the translation leaves the direction alone. Local z is the third matrix row,
    // (-1,0,0); the parent doubles it to (-2,0,0) and turns it by 90 degrees to (0,-2,0).
    expectNear(Point3(0, 0, 1) * grand - grand.GetTrans(), Point3(0, -2, 0));
    // A target turns the local -z axis towards it, in the parent's frame.
    const Matrix3 aimed = s.root->FindNodeByName("aimed")->GetNodeTM(0);
    // In the parent's frame -z points at (0,1,0), which the parent's rotation turns to (-1,0,0).
    // The parent's scale stretches the axis, so it is divided by its length before the comparison.
    Point3 minusZ = Point3(0, 0, 0) - VectorTransform(aimed, Point3(0, 0, 1));
    expectNear(minusZ / Length(minusZ), Point3(-1, 0, 0));
    EXPECT_EQ(s.root->FindNodeByName("grandchild")->GetParentNode(), s.root->FindNodeByName("child"));
}

TEST(SceneImport, ObjNodesShareTheirFileAndTakeTheScenesIds)
{
    MemorySceneFiles files;
    // Two material names with one face each, so that a face's id tells which name it was mapped
    // from. Face 0 is cloth, face 1 is oak.
    files.add("chair.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl cloth\nf 1 2 3\nusemtl oak\nf 1 3 2\n");
    const ImportedScene s = importText(R"({"nodes": [
      {"name": "one", "obj": "chair.obj", "objMaterialIds": {"oak": 0, "cloth": 1}},
      {"name": "two", "obj": "chair.obj", "objMaterialIds": {"oak": 0, "cloth": 1}},
      {"name": "three", "obj": "chair.obj"}
    ]})", files);
    Object* one = s.root->FindNodeByName("one")->GetObjectRef();
    // The same file with the same id table yields one shared object for both nodes.
    EXPECT_EQ(one, s.root->FindNodeByName("two")->GetObjectRef());
    // Ids are stored in the mesh faces, so a node with a different table, or none, cannot share
    // the object even though the file is the same.
    EXPECT_NE(one, s.root->FindNodeByName("three")->GetObjectRef());
    // The scene's table decides: cloth is 1 here although the file names it first. Without a table
    // the same face gets 0.
    EXPECT_EQ(meshOf(s.root->FindNodeByName("one")).faces[0].getMatID(), 1);
    EXPECT_EQ(meshOf(s.root->FindNodeByName("three")).faces[0].getMatID(), 0);
}

// Fluxes as the light conversion computes them from the host values.
double omniFlux(const GenLight& l, double scale) { return scale * l.GetIntensity() * 4.0 * kPi; }
double spotFlux(const GenLight& l, double scale)
{
    const double e = std::log(0.5) / std::log(std::cos(l.GetHotspot() * kPi / 360.0));
    const double a = l.GetFallsize() * kPi / 360.0;
    return 2.0 * kPi * l.GetIntensity() / (e + 1.0) * (1.0 - std::pow(std::cos(a), e + 1.0)) * scale;
}

// The flux of a cos^e lobe of peak I cut off at a, by quadrature of its intensity.
double lobeFlux(double peak, double e, double a)
{
    // Midpoint rule: each strip is a ring of solid angle 2 pi sin t dt, taken at its centre. It
    // does not use the closed formula, so it can confirm the formula instead of repeating it.
    const int n = 200000;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = (i + 0.5) * a / n;
        sum += peak * std::pow(std::cos(t), e) * 2.0 * kPi * std::sin(t) * (a / n);
    }
    return sum;
}

TEST(SceneImport, LightsOfEveryKindInPhysicalUnits)
{
    MemorySceneFiles files;
    // A header line is enough here: the test needs the file to be found under its name, not to
    // hold a distribution.
    files.add("lamp.ies", "IESNA:LM-63-2002\n");
    const ImportedScene s = importText(R"({
      "exposure": {"physicalScale": 1200},
      "nodes": [
        {"name": "omni cd", "light": {"type": "omni", "intensity": 100, "units": "cd", "color": [1, 0.5, 0.25]}},
        {"name": "omni lm", "light": {"type": "omni", "intensity": 1000, "units": "lm"}},
        {"name": "omni", "light": {"type": "omni", "intensity": 0.5, "on": false}},
        {"name": "spot cd", "light": {"type": "spot", "hotspot": 60, "falloff": 90, "intensity": 100, "units": "cd"}},
        {"name": "spot lm", "light": {"type": "spot", "hotspot": 20, "falloff": 40, "intensity": 500, "units": "lm"}},
        {"name": "sun", "light": {"type": "directional", "intensity": 60000, "units": "lx", "movable": false}},
        {"name": "fixed sun", "light": {"type": "directional", "intensity": 800, "units": "lx", "scalesFlux": false}},
        {"name": "iso", "light": {"type": "photometric", "intensity": 100, "units": "cd"}},
        {"name": "panel", "light": {"type": "photometric", "distribution": "diffuse", "intensity": 100,
                                    "units": "cd", "shape": {"type": "rectangle", "length": 2, "width": 1}}},
        {"name": "tube", "light": {"type": "photometric", "distribution": "spot", "hotspot": 40, "falloff": 60,
                                   "intensity": 100, "units": "cd", "shape": {"type": "line", "length": 1.5}}},
        {"name": "web", "light": {"type": "photometric", "distribution": "web", "web": "lamp.ies",
                                  "webRotation": [0, 0, 45], "intensity": 2000, "filter": [1, 0.9, 0.8]}},
        {"name": "sky", "light": {"type": "sky", "model": "gradient", "multiplier": 2, "rays": 30,
                                  "horizon": [0.5, 0.5, 0.5], "mode": true}}
      ]})", files);

    // Must equal "physicalScale" in the scene above. Standard lights store their intensity divided
    // by it, and the checks multiply it back.
    const double S = 1200.0;
    const GenLight* omni = objectOf<GenLight>(s, "omni cd");
    ASSERT_NE(omni, nullptr);
    // 100 cd is stored as 100 / 1200 = 0.0833, and the exposure scale restores it.
    EXPECT_NEAR(omniFlux(*omni, S), 4.0 * kPi * 100.0, 1e-3);
    EXPECT_EQ(omni->GetRGBColor().b, 0.25f);
    // Lumens are spread over the full sphere first: 1000 / (4 pi) = 79.58 cd, then divided by
    // 1200.
    EXPECT_NEAR(omniFlux(*objectOf<GenLight>(s, "omni lm"), S), 1000.0, 1e-3);
    // Without "units" the number is the light's plain multiplier and is not divided by the
    // exposure scale.
    EXPECT_FLOAT_EQ(objectOf<GenLight>(s, "omni")->GetIntensity(), 0.5f);
    EXPECT_FALSE(objectOf<GenLight>(s, "omni")->GetUseLight());

    // A spot of I cd: the lobe I cos^e within the falloff cone.
    const GenLight* spot = objectOf<GenLight>(s, "spot cd");
    ASSERT_EQ(spot->GetType(), SPOT_LGT);
    EXPECT_NEAR(SpotExponent(60.0), 4.818841, 1e-5);
    // The 90 degree falloff is a full angle, so the integral stops at 45. Light outside the cone
    // is not counted.
    EXPECT_NEAR(spotFlux(*spot, S), lobeFlux(100.0, SpotExponent(60.0), 45.0 * kPi / 180.0), 1e-2);
    // For lumens the import has to invert the cone integral: the peak is chosen so that the flux
    // within the falloff comes out at 500.
    EXPECT_NEAR(spotFlux(*objectOf<GenLight>(s, "spot lm"), S), 500.0, 1e-2);

    const GenLight* sun = objectOf<GenLight>(s, "sun");
    EXPECT_EQ(sun->GetType(), DIRECT_LGT);
    // 60000 lx is stored as 60000 / 1200 = 50.
    EXPECT_NEAR(sun->GetIntensity() * S, 60000.0, 1e-2);
    auto* placement = dynamic_cast<IDirectionalPlacement*>(
        const_cast<GenLight*>(sun)->GetInterface(DIRECTIONAL_PLACEMENT_INTERFACE));
    ASSERT_NE(placement, nullptr);
    EXPECT_FALSE(placement->IsMovable());
    // The scene sets only "movable", so this is the default; "fixed sun" below is the case that
    // turns it off.
    EXPECT_TRUE(placement->ScalesFlux());
    // Flux area x I without the exposure scale: the lux are kept.
    EXPECT_EQ(objectOf<GenLight>(s, "fixed sun")->GetIntensity(), 800.0f);

    // Photometric lights keep lumens: isotropic 4 pi I, Lambertian pi I.
    const PhotometricLight* iso = objectOf<PhotometricLight>(s, "iso");
    ASSERT_TRUE(PhotometricLight::IsPhotometric(const_cast<PhotometricLight*>(iso)));
    EXPECT_NEAR(iso->GetResultingFlux(), 4.0 * kPi * 100.0, 1e-3);
    // With no buffer the call only reports the number of shape points, and a light without a shape
    // has 0.
    EXPECT_EQ(iso->GetShape(nullptr, 0), 0);
    const PhotometricLight* panel = objectOf<PhotometricLight>(s, "panel");
    EXPECT_EQ(panel->GetDistribution(), PhotometricLight::DIFFUSE_DIST);
    EXPECT_NEAR(panel->GetResultingFlux(), kPi * 100.0, 1e-3);
    // One place more than a rectangle needs, so that the count of 4 comes from the shape and not
    // from the buffer's limit.
    Point3 corners[5];
    ASSERT_EQ(panel->GetShape(corners, 5), 4);
    // The rectangle is centred on the origin, with its length of 2 along x and its width of 1
    // along y, so this corner lies at half of each.
    expectNear(corners[2], Point3(1.0f, 0.5f, 0.0f));
    const PhotometricLight* tube = objectOf<PhotometricLight>(s, "tube");
    // The falloff of 60 becomes a half angle of 30. No exposure scale enters, unlike for the
    // standard spot above.
    EXPECT_NEAR(tube->GetResultingFlux(), lobeFlux(100.0, SpotExponent(40.0), 30.0 * kPi / 180.0), 1e-2);
    EXPECT_EQ(tube->GetShape(nullptr, 0), 2);
    const PhotometricLight* web = objectOf<PhotometricLight>(s, "web");
    EXPECT_EQ(web->GetDistribution(), PhotometricLight::WEB_DIST);
    EXPECT_EQ(web->GetWebFileName(), "lamp.ies");
    EXPECT_EQ(web->GetWebRotateZ(), 45.0f);
    // With no "units" a web's intensity is taken as its flux in lumens; candelas for a web are
    // refused in the error table.
    EXPECT_EQ(web->GetResultingFlux(), 2000.0f);
    EXPECT_EQ(web->GetRGBFilter().g, 0.9f);

    const SkyLightObject* sky = objectOf<SkyLightObject>(s, "sky");
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->GetModel(), SkyModel::Gradient);
    // Both start at values other than the expected ones, so a read that fills nothing fails the
    // checks.
    int rays = 0;
    float multiplier = 0.0f;
    Interval valid = FOREVER;
    sky->GetSkyBlock()->GetValue(SKY_LIGHT_PARAM_RAYS, 0, rays, valid);
    sky->GetSkyBlock()->GetValue(SKY_LIGHT_PARAM_MULTIPLIER, 0, multiplier, valid);
    EXPECT_EQ(rays, 30);
    EXPECT_EQ(multiplier, 2.0f);
    EXPECT_TRUE(dynamic_cast<ISkyLight*>(const_cast<SkyLightObject*>(sky)->GetInterface(SKY_LIGHT_INTERFACE))
                    ->GetMode());
}

TEST(SceneImport, WithoutExposureStandardLightsUseTheDefaultScale)
{
    const ImportedScene s = importText(R"({"nodes": [
        {"name": "omni", "light": {"type": "omni", "intensity": 1500, "units": "cd"}}]})");
    EXPECT_EQ(s.exposure, nullptr);
    // 1500 cd comes out as 1.0, so the scale used when the scene has no exposure is 1500.
    EXPECT_FLOAT_EQ(objectOf<GenLight>(s, "omni")->GetIntensity(), 1.0f);
}

TEST(SceneImport, CameraExposureAndTheRadiositySection)
{
    // The camera that is wanted stands second in the list, so a fallback to the first one would be
    // noticed. The layout of the text matters as well, because a line number is checked below.
    const ImportedScene s = importText(R"({
      "exposure": {"name": "Logarithmic", "physicalScale": 90000},
      "nodes": [{"name": "first", "camera": {}},
                {"name": "cam", "camera": {"fov": 90, "near": 0.5, "far": 20}}],
      "camera": "cam",
      "radiosity": {"Meshing": {"meshingSize": 0.3}, "anything": [1, 2]}
    })");
    ASSERT_NE(s.exposure, nullptr);
    Interval valid = FOREVER;
    EXPECT_EQ(s.exposure->GetPhysicalScale(0, valid), 90000.0f);
    EXPECT_EQ(s.exposure->GetClassName(), "Logarithmic");
    ASSERT_EQ(s.camera, s.root->FindNodeByName("cam"));
    auto* cam = dynamic_cast<GenCamera*>(s.camera->GetObjectRef());
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->SuperClassID(), CAMERA_CLASS_ID);
    EXPECT_NEAR(cam->GetFOV(), kPi / 2.0, 1e-6);
    // Giving near and far planes is enough to switch manual clipping on.
    EXPECT_TRUE(cam->GetClipManually());
    EXPECT_EQ(cam->GetFarClip(), 20.0f);
    // The radiosity section is kept as JSON: unknown members such as "anything" pass, while an
    // unknown key at the top level is an error.
    EXPECT_EQ(s.radiosity["Meshing"]["meshingSize"], 0.3);
    // Lines count from 1 at the opening brace, which puts "radiosity" on the sixth.
    EXPECT_EQ(s.radiosityLine, 6);

    // Without a "camera" member the first camera is the view's.
    EXPECT_EQ(importText(R"({"nodes": [{"name": "c", "camera": {}}]})").camera->GetName(), std::string("c"));
}

TEST(SceneImport, ModuleClassesComeThroughTheRegistry)
{
    MaterialRegistry registry;
    // The factory gets the JSON entry, the name and a lookup for other materials. The lookup takes
    // the JSON value itself, and "base" has to stand before "over" in the list, since a material
    // used before its definition is refused.
    registry.Register("Override", [](const JsonRef& entry, const std::string& name, const MaterialLookup& lookup) {
        // A stand-in for a module class: it wraps its base material.
        auto m = std::make_shared<MultiMtl>(1, name);
        m->SetSubMtl(0, lookup(entry.at("blocks").at("main").at("baseMaterial")));
        return m;
    });
    const ImportedScene s = ImportSceneText(R"({"materials": [
        {"name": "base", "class": "standard"},
        {"name": "over", "class": "Override", "blocks": {"main": {"baseMaterial": "base"}}}]})",
                                            "scene.json", MemorySceneFiles(), registry);
    EXPECT_EQ(s.FindMaterial("over")->GetSubMtl(0), s.FindMaterial("base"));
}

TEST(SceneImport, InstallSetsRootAndMasterScale)
{
    // Units may be a bare string, which means a scale of 1.
    const ImportedScene s = importText(R"({"units": "mm", "nodes": [{"name": "n"}]})");
    CoreInterface core;
    s.Install(core);
    EXPECT_EQ(core.GetRootNode(), s.root.get());
    // The values are metres, millimetres and inches per scene unit: one unit is 1 mm, so 0.001, 1
    // and 1 / 25.4.
    EXPECT_DOUBLE_EQ(GetMasterScale(UNITS_METERS), 0.001);
    EXPECT_DOUBLE_EQ(GetMasterScale(UNITS_MILLIMETERS), 1.0);
    EXPECT_NEAR(GetMasterScale(UNITS_INCHES), 1.0 / 25.4, 1e-12);
    // Later tests in the same process would otherwise see millimetres. The checks above are EXPECT
    // and not ASSERT, so a failed one does not skip the reset.
    ResetMasterScale();
}

// ---- bad scenes

struct BadScene {
    const char* what;
    std::string text;
    // Counted from 1 within the file named below, which need not be the scene.
    int line;
    // Set only where the fault lies in a file the scene refers to, as with the OBJ face.
    const char* file = "scene.json";
};

class SceneErrors : public testing::TestWithParam<BadScene> {};

TEST_P(SceneErrors, NameFileAndLine)
{
    const BadScene& c = GetParam();
    MemorySceneFiles files;
    // Its fifth line names vertex 9 of three. The case of a node with both a mesh and a light
    // refers to it too, yet must fail in scene.json, so that conflict has to be found before the
    // OBJ is read. As a web file it only has to exist.
    files.add("tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 9\n");
    try {
        importText(c.text, files);
        // Reached when the import throws nothing. An exception of another type is not caught below
        // and fails the test as well.
        FAIL() << c.what << " was accepted";
    } catch (const SceneImportError& e) {
        EXPECT_EQ(e.file(), c.file) << e.what();
        EXPECT_EQ(e.line(), c.line) << e.what();
        // rfind from position 0 can match only at the start, so the message has to begin with, for
        // example, "scene.json:2: ".
        EXPECT_EQ(std::string(e.what()).rfind(std::string(c.file) + ":" + std::to_string(c.line) + ": ", 0), 0u)
            << e.what();
    }
}

const char* kMeshHead = "{\"nodes\": [{\"name\": \"m\", \"mesh\": {";

INSTANTIATE_TEST_SUITE_P(
    Table, SceneErrors,
    testing::Values(
        BadScene{"truncated JSON", "{\"nodes\": [\n{\"name\": \"a\",\n", 2},
        BadScene{"a syntax error", "{\n\"units\": \"m\",,\n}", 2},
        BadScene{"not an object", "[1, 2]", 1},
        BadScene{"a key twice", "{\"units\": \"m\",\n \"units\": \"cm\"}", 2},
        BadScene{"nesting too deep", "{\"radiosity\":\n" + std::string(100, '[') + std::string(100, ']') + "}", 2},
        BadScene{"an unknown key", "{\"units\": \"m\",\n\"unit\": 1}", 2},
        BadScene{"an unknown unit", "{\n\"units\": \"parsec\"}", 2},
        BadScene{"a name of the wrong type", "{\"nodes\": [\n{\"name\": 5}]}", 2},
        BadScene{"a vertex of two numbers", std::string(kMeshHead) + "\"vertices\": [[0, 0, 0],\n[1, 0]],\n\"faces\": []}}]}", 2},
        BadScene{"a face index past the vertices",
                 std::string(kMeshHead) + "\"vertices\": [[0,0,0],[1,0,0],[0,1,0]],\n\"faces\": [[0, 1,\n3]]}}]}", 3},
        BadScene{"a negative face index", std::string(kMeshHead) + "\"vertices\": [[0,0,0]],\n\"faces\": [[0, 0, -1]]}}]}", 2},
        BadScene{"a material id past 16 bits",
                 std::string(kMeshHead) + "\"vertices\": [[0,0,0]], \"faces\": [[0,0,0]],\n\"materialIds\": [65536]}}]}", 2},
        BadScene{"fewer material ids than faces",
                 std::string(kMeshHead) + "\"vertices\": [[0,0,0]], \"faces\": [[0,0,0]],\n\"materialIds\": []}}]}", 2},
        BadScene{"normals without their faces",
                 std::string(kMeshHead) + "\"vertices\": [[0,0,0]], \"faces\": [[0,0,0]],\n\"normals\": [[0,0,1],[1,0,0]]}}]}", 2},
        BadScene{"a smoothing group past 32 bits",
                 std::string(kMeshHead) + "\"vertices\": [[0,0,0]], \"faces\": [[0,0,0]],\n\"smoothingGroups\": [4294967296]}}]}", 2},
        BadScene{"a huge number of sub-materials",
                 "{\"materials\": [{\"name\": \"m\", \"class\": \"multi\", \"subMaterials\": [],\n\"count\": 4000000000}]}", 2},
        BadScene{"an unknown material class", "{\"materials\": [{\"name\": \"m\",\n\"class\": \"marble\"}]}", 2},
        BadScene{"a material used before it is defined",
                 "{\"materials\": [{\"name\": \"x\", \"class\": \"multi\",\n\"subMaterials\": [\"y\"]}]}", 2},
        BadScene{"a node's unknown material", "{\"nodes\": [{\"name\": \"n\",\n\"material\": \"none\"}]}", 2},
        BadScene{"two nodes of one name", "{\"nodes\": [{\"name\": \"n\"},\n{\"name\": \"n\"}]}", 2},
        BadScene{"a node with a mesh and a light",
                 "{\"nodes\": [\n{\"name\": \"n\", \"light\": {\"type\": \"omni\"}, \"obj\": \"tri.obj\"}]}", 2},
        BadScene{"a diffuse colour above one",
                 "{\"materials\": [{\"name\": \"m\", \"class\": \"standard\",\n\"diffuse\": [0.5, 1.5, 0]}]}", 2},
        BadScene{"a number that is not finite", "{\"exposure\": {\n\"physicalScale\": 1e999}}", 2},
        BadScene{"a singular matrix",
                 "{\"nodes\": [{\"name\": \"n\", \"transform\": {\n\"matrix\": [0,0,0, 0,1,0, 0,0,1, 0,0,0]}}]}", 2},
        BadScene{"a falloff inside the hotspot",
                 "{\"nodes\": [{\"name\": \"n\", \"light\": {\"type\": \"spot\", \"hotspot\": 50,\n\"falloff\": 40}}]}", 2},
        BadScene{"candelas for a directional light",
                 "{\"nodes\": [{\"name\": \"n\", \"light\": {\"type\": \"directional\",\n\"units\": \"cd\"}}]}", 2},
        BadScene{"candelas for a web",
                 "{\"nodes\": [{\"name\": \"n\", \"light\": {\"type\": \"photometric\", \"distribution\": \"web\",\n"
                 "\"web\": \"tri.obj\",\n\"units\": \"cd\"}}]}", 3},
        BadScene{"a missing web file",
                 "{\"nodes\": [{\"name\": \"n\", \"light\": {\"type\": \"photometric\", \"distribution\": \"web\",\n"
                 "\"web\": \"nowhere.ies\"}}]}", 2},
        BadScene{"a shape of five points",
                 "{\"nodes\": [{\"name\": \"n\", \"light\": {\"type\": \"photometric\", \"shape\": {\"type\": \"points\",\n"
                 "\"points\": [[0,0,0],[1,0,0],[1,1,0],[0,1,0],[0,0,1]]}}}]}", 2},
        BadScene{"a ray multiplier of 0",
                 "{\"nodes\": [{\"name\": \"n\", \"radiosityProperties\": {\n\"rayMultiplier\": 0}}]}", 2},
        BadScene{"a ray multiplier above 100",
                 "{\"nodes\": [{\"name\": \"n\", \"radiosityProperties\": {\n\"rayMultiplier\": 101}}]}", 2},
        BadScene{"sky rays out of range", "{\"nodes\": [{\"name\": \"n\", \"light\": {\"type\": \"sky\",\n\"rays\": 0}}]}", 2},
        BadScene{"a missing OBJ file", "{\"nodes\": [\n{\"name\": \"n\",\n\"obj\": \"gone.obj\"}]}", 3},
        BadScene{"an OBJ face past its vertices", "{\"nodes\": [{\"name\": \"n\", \"obj\": \"tri.obj\"}]}", 5, "tri.obj"},
        BadScene{"an unknown camera", "{\"nodes\": [{\"name\": \"c\", \"camera\": {}}],\n\"camera\": \"d\"}", 2},
        BadScene{"a radiosity section that is no object", "{\n\"radiosity\": [1]}", 2}));

TEST(SceneImport, FilesOnDiskAreRegularFilesOfTheScenesFolder)
{
    // A folder is no OBJ file, and a scene that is no file names itself.
    const std::string dir = XO_EXAMPLES_DIR;
    const DiskSceneFiles files(dir);
    try {
        // The scene text comes from memory and x.json only names it in errors. "room" is the
        // folder that holds the bundled scene, so the name is found on disk and the refusal is
        // about its kind, not its absence.
        ImportSceneText("{\"nodes\": [{\"name\": \"n\",\n\"obj\": \"room\"}]}", dir + "/x.json", files);
        FAIL() << "a folder was read as an OBJ file";
    } catch (const SceneImportError& e) {
        EXPECT_EQ(e.line(), 2);
        EXPECT_NE(e.message().find("not a regular file"), std::string::npos) << e.what();
    }
    try {
        ImportScene(dir + "/no-such-scene.json");
        FAIL();
    } catch (const SceneImportError& e) {
        EXPECT_EQ(e.file(), dir + "/no-such-scene.json");
        EXPECT_EQ(e.line(), 0);
    }
}

TEST(SceneImport, TheBundledRoom)
{
    const ImportedScene s = ImportScene(std::string(XO_EXAMPLES_DIR) + "/room/room.json");
    int meshes = 0, lights = 0, cameras = 0;
    // A std::function, because the lambda calls itself. The root is not counted, only what lies
    // below it.
    std::function<void(INode*)> walk = [&](INode* n) {
        for (int i = 0; i < n->NumberOfChildren(); ++i) {
            INode* c = n->GetChildNode(i);
            // Nodes may carry no object, yet their children still have to be visited, so the
            // recursion stands outside this test.
            if (Object* o = c->GetObjectRef()) {
                meshes += o->SuperClassID() == GEOMOBJECT_CLASS_ID;
                lights += o->SuperClassID() == LIGHT_CLASS_ID;
                cameras += o->SuperClassID() == CAMERA_CLASS_ID;
            }
            walk(c);
        }
    };
    walk(s.root.get());
    // These counts mirror room.json and have to be changed along with it.
    EXPECT_EQ(meshes, 7);
    EXPECT_EQ(lights, 4);
    EXPECT_EQ(cameras, 1);
    ASSERT_NE(s.camera, nullptr);

    // The chair from its OBJ: six boxes of quads, wood and fabric, map and normals.
    INode* chair = s.root->FindNodeByName("chair");
    ASSERT_NE(chair, nullptr);
    EXPECT_EQ(chair->GetParentNode()->GetName(), std::string("furniture"));
    const Mesh& m = meshOf(chair);
    // Seven boxes of six sides, each quad split into two triangles: 84 faces.
    EXPECT_EQ(m.getNumFaces(), 7 * 6 * 2);
    EXPECT_TRUE(m.mapSupport(1));
    EXPECT_NE(m.GetSpecifiedNormals(), nullptr);
    // Checks the whole chain from the OBJ's material name through the face id to the slot of the
    // multi-material, using the last face of the file.
    EXPECT_EQ(chair->GetMtl()->GetSubMtlForId(m.faces.back().getMatID()), s.FindMaterial("fabric"));

    // The web light's file resolves beside the scene's folder and exists.
    const auto* web = objectOf<PhotometricLight>(s, "downlight");
    std::string error;
    EXPECT_TRUE(DiskSceneFiles("").exists(web->GetWebFileName(), error)) << web->GetWebFileName() << ": " << error;
    // The window wall's faces look into the room.
    Mesh wall = meshOf(s.root->FindNodeByName("window wall"));
    // The wall is a copy, so the scene's mesh stays as imported. Face normals have to be built
    // before they are read below.
    wall.buildNormals();
    // An x above 0.99 holds a unit normal within about 8 degrees of +x; a face wound the other way
    // round would give a negative x.
    for (int f = 0; f < wall.getNumFaces(); ++f)
        EXPECT_GT(wall.getFaceNormal(f).x, 0.99f);
}

} // namespace
