/*
 * Turns JSON scene text into an ImportedScene. ImportScene loads the text from disk and takes the
 * scene's folder as the base for referenced files, then hands both to ImportSceneText, which
 * parses the document and runs one SceneReader over it. The reader goes through units, exposure,
 * materials, nodes and camera in that order, since lights need the exposure's physical scale,
 * nodes look up materials by name and the view camera is picked among nodes already read. The
 * host's master scale is set only by ApplySceneUnits, which Install calls.
 */
#include "platform/host/app/SceneImport.h"

#include <filesystem>
#include <map>
#include <set>

#include "platform/host/CoreInterface.h"
#include "platform/host/GenCamera.h"
#include "platform/host/Object.h"
#include "platform/host/app/InlineMesh.h"
#include "platform/host/app/JsonDocument.h"
#include "platform/host/app/ObjImport.h"
#include "platform/host/app/SceneLights.h"
#include "platform/host/app/SceneValues.h"

namespace {

// Used both when the scene has no exposure and when its exposure gives no physicalScale, so lights
// convert alike in the two cases.
constexpr double kDefaultPhysicalScale = 1500.0;
constexpr double kPi = 3.14159265358979323846;
// A node's render ray multiplier: from a hundredth of the rays to a hundred times as many.
constexpr double kMinRayMultiplier = 0.01;
constexpr double kMaxRayMultiplier = 100.0;

struct UnitName {
    const char* name;
    int type;
    double metres;
};
// Rows are picked by index in readUnits, which lists the names by hand: a new row needs an entry
// there in the same position.
constexpr UnitName kUnits[] = {
    {"in", UNITS_INCHES, 0.0254},      {"ft", UNITS_FEET, 0.3048},  {"mi", UNITS_MILES, 1609.344},
    {"mm", UNITS_MILLIMETERS, 0.001},  {"cm", UNITS_CENTIMETERS, 0.01}, {"m", UNITS_METERS, 1.0},
    {"km", UNITS_KILOMETERS, 1000.0},
};

// Takes either a bare unit name or an object with a unit and a scale. {"unit": "in", "scale": 2}
// gives 0.0254 * 2 = 0.0508 metres per system unit; a plain "in" leaves the scale at 1.
SceneUnits readUnits(const JsonRef& v)
{
    const JsonRef* unit = &v;
    std::optional<JsonRef> member;
    double scale = 1.0;
    if (v.isObject()) {
        v.allowKeys({"unit", "scale"});
        member = v.at("unit");
        unit = &*member;
        scale = v.numberOr("scale", 1.0, 1e-9, 1e9);
    }
    const UnitName& u =
        kUnits[unit->choice({kUnits[0].name, kUnits[1].name, kUnits[2].name, kUnits[3].name, kUnits[4].name,
                             kUnits[5].name, kUnits[6].name})];
    return SceneUnits{u.type, scale, u.metres * scale};
}

// Serves one import: a second read() would refuse the names already seen as duplicates. It keeps
// references only, so the document, files, registry and output must outlive it.
class SceneReader {
public:
    SceneReader(const JsonDocument& doc, const SceneFiles& files, const MaterialRegistry& registry,
                ImportedScene& out)
        : _doc(doc), _files(files), _registry(registry), _out(out)
    {
    }

    void read()
    {
        const JsonRef root = _doc.root();
        root.expectObject();
        root.allowKeys({"version", "units", "exposure", "materials", "nodes", "camera", "radiosity"});
        // Called for its range check alone: an absent version counts as 1 and the value is not
        // kept.
        root.integerOr("version", 1, 1, 1);
        if (auto u = root.find("units"))
            _out.units = readUnits(*u);
        if (auto e = root.find("exposure"))
            readExposure(*e);
        if (auto m = root.find("materials")) {
            m->expectArray();
            for (std::size_t i = 0; i < m->size(); ++i)
                readMaterial((*m)[i]);
        }
        _out.root = INode::CreateRootNode();
        if (auto n = root.find("nodes")) {
            n->expectArray();
            for (std::size_t i = 0; i < n->size(); ++i)
                readNode((*n)[i], *_out.root, Matrix3());
        }
        // Three cases: no "camera" key takes the first camera node read, null asks for no camera,
        // and a string must name a node that holds a camera. The lookup has to follow the nodes,
        // which fill _cameras.
        if (auto c = root.find("camera")) {
            if (!c->isNull()) {
                auto it = _cameras.find(c->string());
                if (it == _cameras.end())
                    c->fail("no camera node is named \"" + c->string() + "\"");
                _out.camera = it->second;
            }
        } else {
            _out.camera = _firstCamera;
        }
        if (auto r = root.find("radiosity")) {
            r->expectObject();
            _out.radiosity = r->json();
            _out.radiosityLine = r->line();
        }
    }

private:
    double physicalScale() const
    {
        Interval valid = FOREVER;
        return _out.exposure ? _out.exposure->GetPhysicalScale(0, valid) : kDefaultPhysicalScale;
    }

    void readExposure(const JsonRef& v)
    {
        v.allowKeys({"name", "physicalScale", "brightness"});
        // The lower bound keeps the division below away from zero. With physicalScale 1500 and
        // brightness 2 the factor is 2 / 1500, so a physical value of 750 comes out as 1.
        const double scale = v.numberOr("physicalScale", kDefaultPhysicalScale, 1e-6, 1e9);
        _out.exposure = std::make_shared<ExposureControl>(v.stringOr("name", "Exposure Control"), float(scale));
        // Display colours: a physical value of physicalScale / brightness shows as white.
        _out.exposure->SetScale(float(v.numberOr("brightness", 1.0, 1e-6, 1e6) / scale));
    }

    void readMaterial(const JsonRef& v)
    {
        v.expectObject();
        const JsonRef nameRef = v.at("name");
        const std::string& name = nameRef.string();
        if (name.empty())
            nameRef.fail("a material needs a name");
        if (_materials.count(name))
            nameRef.fail("a material \"" + name + "\" is already defined");
        const JsonRef classRef = v.at("class");
        const MaterialMaker maker = _registry.Find(classRef.string());
        if (!maker) {
            std::string known;
            for (const std::string& c : _registry.ClassNames())
                known += (known.empty() ? "\"" : ", \"") + c + "\"";
            classRef.fail("unknown material class \"" + classRef.string() + "\" (known: " + known + ")");
        }
        // Captures this, so a maker may call it while it runs but must not keep it beyond the
        // reader's life.
        const MaterialLookup lookup = [this](const JsonRef& ref) { return material(ref); };
        std::shared_ptr<Mtl> m = maker(v, name, lookup);
        if (!m)
            classRef.fail("the class made no material");
        // Entered only after the maker has returned, so a material can look up earlier ones but
        // not itself, and such references cannot form a loop. The map serves lookups by name, the
        // vector keeps file order.
        _materials[name] = m;
        _out.materials.push_back(m);
    }

    std::shared_ptr<Mtl> material(const JsonRef& ref) const
    {
        auto it = _materials.find(ref.string());
        if (it == _materials.end())
            ref.fail("no material \"" + ref.string() + "\" is defined before this point");
        return it->second;
    }

    // Reads one node and then, depth first, its children. parentTM is the parent's world
    // transform, not its local one. A node refused for its name or its mix of kinds is not added
    // to the tree.
    void readNode(const JsonRef& v, INode& parent, const Matrix3& parentTM)
    {
        v.expectObject();
        v.allowKeys({"name", "transform", "wireColor", "material", "hidden", "renderable", "visibility", "mesh",
                     "obj", "objMaterialIds", "light", "camera", "children", "radiosityProperties",
                     "adaptiveSubdivision"});
        const JsonRef nameRef = v.at("name");
        const std::string& name = nameRef.string();
        if (name.empty())
            nameRef.fail("a node needs a name");
        // insert tests and records in one step. Names are unique in the whole tree, not just among
        // siblings, so a camera name means one node.
        if (!_nodeNames.insert(name).second)
            nameRef.fail("a node \"" + name + "\" is already defined");

        // Zero is fine: such a node gets no object and can serve to group and place its children.
        // "mesh" with "light" counts 2 and is refused.
        int kinds = 0;
        for (const char* k : {"mesh", "obj", "light", "camera"})
            kinds += v.has(k) ? 1 : 0;
        if (kinds > 1)
            v.fail("a node holds one of 'mesh', 'obj', 'light' and 'camera'");
        if (v.has("objMaterialIds") && !v.has("obj"))
            v.at("objMaterialIds").fail("only OBJ nodes have OBJ material ids");

        INode* node = parent.CreateChild(name);
        // The local matrix stands on the left below because it applies first: a child at (1, 0, 0)
        // under a parent moved to (10, 0, 0) ends up at (11, 0, 0).
        const Matrix3 local = v.has("transform") ? ReadTransform(v.at("transform")) : Matrix3();
        // Nodes keep their world transform; children are placed in their parent's frame.
        const Matrix3 world = local * parentTM;
        node->SetNodeTM(0, world);
        if (auto w = v.find("wireColor"))
            node->SetWireColor(ReadWireColor(*w));
        if (auto m = v.find("material")) {
            if (v.has("light") || v.has("camera"))
                m->fail("lights and cameras take no material");
            node->SetMtl(material(*m));
        }
        node->Hide(v.booleanOr("hidden", false));
        node->SetRenderable(v.booleanOr("renderable", true));
        if (auto vis = v.find("visibility"))
            node->SetVisibility(0, float(vis->number(0.0, 1.0)));

        if (auto p = v.find("radiosityProperties"))
            readRadiosityProperties(*p, *node);
        if (auto a = v.find("adaptiveSubdivision"))
            readAdaptiveSubdivision(*a, *node);

        if (auto m = v.find("mesh")) {
            node->SetObjectRef(std::make_shared<TriObject>(ReadInlineMesh(*m)));
        } else if (auto o = v.find("obj")) {
            node->SetObjectRef(objObject(*o, v.find("objMaterialIds")));
        } else if (auto l = v.find("light")) {
            node->SetObjectRef(ReadLight(*l, _files, physicalScale()));
        } else if (auto c = v.find("camera")) {
            node->SetObjectRef(readCamera(*c));
            _cameras[name] = node;
            if (!_firstCamera)
                _firstCamera = node;
        }

        if (auto children = v.find("children")) {
            children->expectArray();
            for (std::size_t i = 0; i < children->size(); ++i)
                readNode((*children)[i], *node, world);
        }
    }

    // The node's radiosity settings; what is not given keeps the host's default.
    static void readRadiosityProperties(const JsonRef& v, INode& node)
    {
        v.allowKeys({"excluded", "excludedFromRegather", "castShadows", "receiveIllumination", "diffuse",
                     "specular", "useGlobalMeshing", "meshingEnabled", "meshingSize", "lightShooting",
                     "refineIterations", "rayMultiplier"});
        // The getters supply the fallbacks, so an absent key writes the present value back.
        NodeRadiosityProperties* p = node.GetRadiosityProperties();
        p->SetExcluded(v.booleanOr("excluded", p->IsExcluded()));
        p->SetExcludedFromRegather(v.booleanOr("excludedFromRegather", p->IsExcludedFromRegather()));
        p->SetCastShadows(v.booleanOr("castShadows", p->CastShadows()));
        p->SetReceiveIllumination(v.booleanOr("receiveIllumination", p->ReceiveIllumination()));
        p->SetDiffuse(v.booleanOr("diffuse", p->IsDiffuse()));
        p->SetSpecular(v.booleanOr("specular", p->IsSpecular()));
        p->SetUseGlobalMeshing(v.booleanOr("useGlobalMeshing", p->UseGlobalMeshing()));
        p->SetMeshingEnabled(v.booleanOr("meshingEnabled", p->IsMeshingEnabled()));
        p->SetMeshingSize(float(v.numberOr("meshingSize", p->GetMeshingSize(), 1e-6, kMaxCoordinate)));
        p->SetLightShooting(v.booleanOr("lightShooting", p->IsLightShooting()));
        // The range matches 16 bits, so the cast cannot wrap: 65536 is out of range rather than
        // becoming 0.
        p->SetRefineIterations(std::uint16_t(v.integerOr("refineIterations", p->GetRefineIterations(), 0, 0xffff)));
        p->SetRayMultiplier(float(v.numberOr("rayMultiplier", p->GetRayMultiplier(), kMinRayMultiplier, kMaxRayMultiplier)));
    }

    static void readAdaptiveSubdivision(const JsonRef& v, INode& node)
    {
        v.allowKeys({"useAdaptiveMeshing", "minMeshSize", "initialMeshSize", "contrastThreshold"});
        NodeAdaptiveSubdivision* a = node.GetAdaptiveSubdivision();
        a->SetUseAdaptiveMeshing(v.booleanOr("useAdaptiveMeshing", a->UseAdaptiveMeshing()));
        a->SetMinMeshSize(float(v.numberOr("minMeshSize", a->GetMinMeshSize(), 1e-6, kMaxCoordinate)));
        a->SetInitialMeshSize(float(v.numberOr("initialMeshSize", a->GetInitialMeshSize(), 1e-6, kMaxCoordinate)));
        a->SetContrastThreshold(float(v.numberOr("contrastThreshold", a->GetContrastThreshold(), 0.0, 1.0)));
    }

    std::shared_ptr<Object> readCamera(const JsonRef& v)
    {
        v.expectObject();
        v.allowKeys({"fov", "near", "far"});
        auto camera = std::make_shared<GenCamera>();
        camera->SetFOV(float(v.numberOr("fov", 45.0, 0.1, 179.0) * kPi / 180.0));
        // Clipping is switched on by either plane; the one left out takes the end of the range. A
        // near of 10 alone clips from 10 to kMaxCoordinate.
        if (v.has("near") || v.has("far")) {
            const double nearClip = v.numberOr("near", 0.0, 0.0, kMaxCoordinate);
            const double farClip = v.numberOr("far", kMaxCoordinate, 0.0, kMaxCoordinate);
            // Equal planes are refused too. The error points at far when it was written, otherwise
            // at near, which must then be there because one of the two is.
            if (farClip <= nearClip)
                (v.has("far") ? v.at("far") : v.at("near")).fail("the far plane is not beyond the near plane");
            camera->SetClip(true, float(nearClip), float(farClip));
        }
        return camera;
    }

    // Nodes that name one OBJ file with the same ids share its object.
    std::shared_ptr<Object> objObject(const JsonRef& nameRef, const std::optional<JsonRef>& idsRef)
    {
        const std::string& name = nameRef.string();
        std::map<std::string, int> ids;
        // The cache key is the resolved path followed by one line per id, such as "wood=3",
        // because the ids go into the import. The same file with other ids therefore gets its own
        // object.
        std::string key = _files.resolve(name);
        if (idsRef) {
            idsRef->expectObject();
            for (auto it = idsRef->json().begin(); it != idsRef->json().end(); ++it) {
                const JsonRef id = *idsRef->find(it.key().c_str());
                ids[it.key()] = int(id.integer(0, 0xffff));
                key += "\n" + it.key() + "=" + std::to_string(ids[it.key()]);
            }
        }
        // Looked up before the file is opened, so a repeated OBJ is read and parsed once. Nodes
        // that get the same pointer share the mesh: a change through one shows in the others.
        auto cached = _objCache.find(key);
        if (cached != _objCache.end())
            return cached->second;
        std::string error;
        std::optional<std::string> text = _files.read(name, kMaxObjFileBytes, error);
        if (!text)
            nameRef.fail("cannot read \"" + name + "\": " + error);
        const std::string shown = _files.resolve(name).empty() ? name : _files.resolve(name);
        ObjMesh obj = ImportObjMesh(*text, shown, idsRef ? &ids : nullptr);
        auto object = std::make_shared<TriObject>(std::move(obj.mesh));
        _objCache[key] = object;
        return object;
    }

    const JsonDocument& _doc;
    const SceneFiles& _files;
    const MaterialRegistry& _registry;
    ImportedScene& _out;
    std::map<std::string, std::shared_ptr<Mtl>> _materials;
    std::set<std::string> _nodeNames;
    std::map<std::string, INode*> _cameras;
    INode* _firstCamera = nullptr;
    std::map<std::string, std::shared_ptr<Object>> _objCache;
};

} // namespace

// Gives each unit type the number of its units in one system unit. With a system unit of one inch,
// feet get 0.0254 / 0.3048 = 0.0833 and centimetres 2.54.
void ApplySceneUnits(const SceneUnits& units)
{
    for (const UnitName& u : kUnits)
        SetMasterScale(u.type, units.metresPerUnit / u.metres);
}

Mtl* ImportedScene::FindMaterial(const std::string& name) const
{
    for (const auto& m : materials)
        if (m->GetName() == name)
            return m.get();
    return nullptr;
}

void ImportedScene::Install(CoreInterface& core) const
{
    core.SetRootNode(root.get());
    ApplySceneUnits(units);
}

ImportedScene ImportSceneText(const std::string& text, const std::string& fileName, const SceneFiles& files,
                              const MaterialRegistry& registry)
{
    if (text.size() > kMaxSceneFileBytes)
        throw SceneImportError(fileName, 0, "larger than " + std::to_string(kMaxSceneFileBytes) + " bytes");
    const JsonDocument doc(text, fileName);
    ImportedScene scene;
    scene.fileName = fileName;
    // The reader is a temporary, gone after this statement. If it throws, the half-filled local
    // scene is destroyed and the caller gets nothing partial.
    SceneReader(doc, files, registry, scene).read();
    return scene;
}

ImportedScene ImportScene(const std::string& path, const MaterialRegistry& registry)
{
    std::string error;
    std::optional<std::string> text = ReadRegularFile(path, kMaxSceneFileBytes, error);
    if (!text)
        throw SceneImportError(path, 0, "cannot read the scene: " + error);
    // The error_code form reports failure without throwing a filesystem_error. A bare "scene.json"
    // has an empty parent path, while its absolute form gives the working directory; the path's
    // own parent serves only if that fails.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
    const DiskSceneFiles files(ec ? std::filesystem::path(path).parent_path().string() : folder.string());
    return ImportSceneText(*text, path, files, registry);
}
