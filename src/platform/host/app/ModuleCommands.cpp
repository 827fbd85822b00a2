/*
 * Runs the script commands that drive the loaded radiosity effect: setting block parameters,
 * calling published functions, waiting for processing and printing statistics. Each of these first
 * syncs with the current scene. Setting and calling then resolve the names, convert the script
 * values to the declared types, and only after that touch the effect. Failures are thrown as
 * script errors carrying a file and line. Notifications arrive through a static callback that
 * keeps the last code in an atomic, which a Start call clears and a wait reads once processing
 * ends.
 */
#include "platform/host/app/ModuleCommands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "dll/tov/TOVRadiosityObject.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/ClassDesc2.h"
#include "platform/host/FPMixinInterface.h"
#include "platform/host/INode.h"
#include "platform/host/IParamBlock2.h"
#include "platform/host/Mesh.h"
#include "platform/host/ParamBlockDesc2.h"
#include "platform/host/app/HostProgram.h"
#include "platform/host/app/ModuleLoader.h"
#include "platform/win/WindowMessages.h"

namespace {

// The notification codes listened for. The constructor and destructor must loop over the same
// three, and onWait compares the last one heard with 89.
constexpr int kPreparing = 88;
constexpr int kNotPrepared = 89;
constexpr int kSolved = 91;

std::string lower(std::string s)
{
    for (char& ch : s)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

std::string formatNumber(double v)
{
    // Default stream formatting keeps six significant digits, so the float 0.1 widened to double
    // prints as 0.1 and not 0.10000000149.
    std::ostringstream s;
    s << v;
    return s.str();
}

// Prints the effect's progress texts and a bar whenever they change.
class PrintedProgress : public RadiosityProcessingProgress {
public:
    PrintedProgress(Xo::TOVRadiosityObject* effect, std::ostream& out) : _effect(effect), _out(out) {}
    int Progress(int done, int total) override
    {
        // The host's message loop runs while it waits: redraws posted by
        // the solver threads are taken here.
        Xo::Win::dispatchPendingMessages();
        print(total > 0 ? float(done) / float(total) : 0.0f);
        return 1;
    }
    // done: processing has ended, the bar is full whatever the texts say.
    void print(float fraction, bool done = false)
    {
        std::string left, right;
        // With an effect, its own fraction replaces the one passed in; the argument counts only
        // when there is no effect.
        if (_effect) {
            char text[256] = {}, rightText[256] = {};
            fraction = _effect->FormatProgress(text, sizeof(text), rightText, sizeof(rightText));
            left = text;
            right = rightText;
        }
        // NaN would pass through clamp and give lround no meaningful result, so it becomes 0
        // first.
        if (!std::isfinite(fraction))
            fraction = 0.0f;
        if (done)
            fraction = 1.0f;
        // A fraction of 0.426 rounds to 43 percent, and 43 * 20 / 100 gives 8 filled cells and 12
        // dots.
        const int percent = int(std::lround(100.0 * std::clamp(fraction, 0.0f, 1.0f)));
        if (percent == _percent && left == _left && right == _right)
            return;
        _percent = percent;
        _left = left;
        _right = right;
        constexpr int kBar = 20;
        const int filled = percent * kBar / 100;
        _out << '[' << std::string(std::size_t(filled), '#') << std::string(std::size_t(kBar - filled), '.') << "] "
             << percent << '%';
        if (!left.empty())
            _out << ' ' << left;
        if (!right.empty())
            _out << " | " << right;
        _out << '\n' << std::flush;
    }

private:
    Xo::TOVRadiosityObject* _effect;
    std::ostream& _out;
    int _percent = -1;
    std::string _left, _right;
};

// A script value as a JSON scene gives it.
ScriptValue fromJson(const nlohmann::json& v)
{
    if (v.is_boolean())
        return ScriptValue::makeBoolean(v.get<bool>());
    // is_number is also true for integers, so the integer test has to come first, or 3 would
    // arrive as 3.0 and an integer parameter would refuse it.
    if (v.is_number_integer())
        return ScriptValue::makeInteger(v.get<std::int64_t>());
    if (v.is_number())
        return ScriptValue::makeNumber(v.get<double>());
    if (v.is_string())
        return ScriptValue::makeString(v.get<std::string>());
    // Null, arrays and objects become names holding their JSON text; setParam then refuses them
    // for bool and integer parameters by type.
    return ScriptValue::makeName(v.dump());
}

} // namespace

ModuleCommands::ModuleCommands(LoadedModule& module, const HostProgram& program, std::ostream& out)
    : _module(module), _program(program), _out(out)
{
    for (int code : {kPreparing, kNotPrepared, kSolved})
        RegisterNotification(&ModuleCommands::onOutcome, this, code);
}

ModuleCommands::~ModuleCommands()
{
    // Same function, pointer and codes as at registration; a handler left behind would write into
    // a destroyed object.
    for (int code : {kPreparing, kNotPrepared, kSolved})
        UnRegisterNotification(&ModuleCommands::onOutcome, this, code);
}

void ModuleCommands::onOutcome(void* param, NotifyInfo* info)
{
    static_cast<ModuleCommands*>(param)->_outcome.store(info->intcode);
}

// Walks the effect's references in order and returns the first block whose description has exactly
// this name; references that are not parameter blocks drop out at the cast. The effect must not be
// null. A returned block has a description, which the callers rely on.
IParamBlock2* ModuleCommands::findBlock(const std::string& name) const
{
    RadiosityEffect* effect = _module.effect();
    for (int i = 0; i < effect->NumRefs(); ++i)
        if (auto* block = dynamic_cast<IParamBlock2*>(effect->GetReference(i)))
            if (block->GetDesc() && block->GetDesc()->Name() == name)
                return block;
    return nullptr;
}

// Checks the value against the parameter's type, range and storage limits in that order, carrying
// it as a double. Everything is checked before SetValue, so a value rejected here leaves the block
// as it was.
void ModuleCommands::setParam(IParamBlock2& block, const ParamDef& def, const ScriptValue& value,
                              const std::string& file, int line)
{
    const std::string name = block.GetDesc()->Name() + "." + def.internalName;
    const TimeValue t = GetCOREInterface()->GetTime();
    double number = 0.0;
    switch (def.type) {
    // Integers 0 and 1 stand for false and true; 2 or 1.0 is refused.
    case TYPE_BOOL:
        if (value.type() == ScriptValue::Type::Boolean)
            number = value.boolean() ? 1.0 : 0.0;
        else if (value.type() == ScriptValue::Type::Integer && (value.integer() == 0 || value.integer() == 1))
            number = double(value.integer());
        else
            throw ScriptError(file, line, name + " takes true or false, not " + value.toString());
        break;
    case TYPE_INT:
        if (value.type() != ScriptValue::Type::Integer)
            throw ScriptError(file, line, name + " takes an integer, not " + value.toString());
        number = double(value.integer());
        break;
    case TYPE_FLOAT:
    case TYPE_WORLD:
    case TYPE_PCNT_FRAC:
        if (!value.isNumeric() || !std::isfinite(value.number()))
            throw ScriptError(file, line, name + " takes a number, not " + value.toString());
        number = value.number();
        break;
    default:
        throw ScriptError(file, line, name + " cannot be set from a script");
    }
    // Both ends are allowed: with a range of 0 to 1, 1 is stored and 1.5 fails.
    if (def.hasRange && (number < double(def.rangeMin) || number > double(def.rangeMax)))
        throw ScriptError(file, line,
                          name + " = " + value.toString() + " is out of its range " + formatNumber(def.rangeMin) +
                              " to " + formatNumber(def.rangeMax));
    // Without a range nothing has bounded the value yet. A finite double such as 1e39 exceeds the
    // largest float, about 3.4e38, and must not reach the cast below.
    if (def.type != TYPE_BOOL && def.type != TYPE_INT && !def.hasRange &&
        std::fabs(number) > double(std::numeric_limits<float>::max()))
        throw ScriptError(file, line, name + " = " + value.toString() + " is too large");
    // Applies with or without a range; the accepted span is -2147483647 to 2147483647, so the int
    // cast below cannot overflow.
    if (def.type == TYPE_INT && std::fabs(number) > double(std::numeric_limits<int>::max()))
        throw ScriptError(file, line, name + " = " + value.toString() + " is too large");
    const bool stored = def.IsFloatType() ? block.SetValue(def.id, t, float(number))
                                          : block.SetValue(def.id, t, int(number));
    if (!stored)
        throw ScriptError(file, line, name + " refused the value " + value.toString());
}

// Brings the effect up to date with the current scene once per scene object, comparing addresses
// with the last one seen. Without a scene it clears the exposure control and leaves the block
// values alone.
void ModuleCommands::syncScene(const ScriptCommand& c)
{
    Xo::Win::dispatchPendingMessages();
    const ImportedScene* scene = _program.scene();
    if (scene == _syncedScene)
        return;
    // Recorded before the values are applied, so a bad radiosity entry fails one command and the
    // next does not apply the section again. Values set before the failure stay.
    _syncedScene = scene;
    _module.exposure().SetExposureControl(scene ? scene->exposure.get() : nullptr);
    if (!scene)
        return;
    // The scene's "radiosity" section: { "Block": { "param": value } }.
    const std::string file = scene->fileName.empty() ? c.file : scene->fileName;
    for (const auto& [blockName, params] : scene->radiosity.items()) {
        IParamBlock2* block = findBlock(blockName);
        if (!block)
            throw ScriptError(file, scene->radiosityLine, "the effect has no block \"" + blockName + "\"");
        if (!params.is_object())
            throw ScriptError(file, scene->radiosityLine, "radiosity block \"" + blockName + "\" must be an object");
        for (const auto& [paramName, value] : params.items()) {
            const ParamID id = block->GetDesc()->NameToID(paramName);
            const ParamDef* def = id < 0 ? nullptr : block->GetDesc()->GetParamDef(id);
            if (!def)
                throw ScriptError(file, scene->radiosityLine,
                                  "block \"" + blockName + "\" has no parameter \"" + paramName + "\"");
            // Takes the same path as a script's set, so scene values get the same type and range
            // checks, reported at the section's line.
            setParam(*block, *def, fromJson(value), file, scene->radiosityLine);
        }
    }
}

void ModuleCommands::onSet(const ScriptCommand& c)
{
    // Syncing first lets this command win: done afterwards, the scene's own value would overwrite
    // the one set here.
    syncScene(c);
    IParamBlock2* block = findBlock(c.scope);
    if (!block)
        throw ScriptError(c.file, c.line, "the effect has no block \"" + c.scope + "\"");
    const ParamID id = block->GetDesc()->NameToID(c.member);
    const ParamDef* def = id < 0 ? nullptr : block->GetDesc()->GetParamDef(id);
    if (!def)
        throw ScriptError(c.file, c.line, "block \"" + c.scope + "\" has no parameter \"" + c.member + "\"");
    if (c.args.size() != 1)
        throw ScriptError(c.file, c.line, "set takes one value");
    setParam(*block, *def, c.args.front().value, c.file, c.line);
    _out << "set " << c.scope << '.' << c.member << ' ' << c.args.front().value.toString() << '\n';
}

namespace {

bool sameName(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

std::string describe(const FPValue& v)
{
    std::ostringstream s;
    switch (v.type) {
    case FPType::Void: break;
    case FPType::Bool:
    // Bool lives in the integer field and SmallBool in the bool field, so each is read from its
    // own; toValue fills both.
    case FPType::SmallBool: s << ((v.type == FPType::Bool ? v.i != 0 : v.b) ? "true" : "false"); break;
    case FPType::Int: s << v.i; break;
    case FPType::Float: s << v.f; break;
    case FPType::Point3: s << "[" << v.p.x << " " << v.p.y << " " << v.p.z << "]"; break;
    case FPType::Node: s << (v.node ? v.node->GetName() : "undefined"); break;
    case FPType::NodeTab: s << v.nodes.size() << " nodes"; break;
    case FPType::Mesh:
        if (v.mesh)
            s << "mesh of " << v.mesh->getNumVerts() << " vertices and " << v.mesh->getNumFaces() << " faces";
        else
            s << "undefined";
        break;
    case FPType::Interval: s << "interval " << v.interval.Start() << " to " << v.interval.End(); break;
    case FPType::Matrix3: {
        const Point3 t = v.matrix.GetTrans();
        s << "matrix [" << v.matrix.GetRow(0).x << " " << v.matrix.GetRow(1).y << " " << v.matrix.GetRow(2).z
          << "] translation [" << t.x << " " << t.y << " " << t.z << "]";
        break;
    }
    case FPType::String: s << '"' << v.s << '"'; break;
    }
    return s.str();
}

} // namespace

// Static interfaces are tried first and win over an effect mixin of the same name. The mixin loop
// does not stop at a match, because it also collects every name for the error message.
FPInterface* ModuleCommands::findInterface(const std::string& name, std::string& known) const
{
    std::vector<std::string> names;
    for (FPStaticInterface* fp : FPStaticInterfaces())
        names.push_back(fp->GetName());
    FPInterface* found = GetFPStaticInterface(name);
    RadiosityEffect* effect = _module.effect();
    ClassDesc2* cd = _module.classDesc();
    for (int i = 0; cd && i < cd->NumInterfaces(); ++i) {
        FPInterfaceDesc* desc = cd->GetInterfaceAt(i);
        if (!desc)
            continue;
        names.push_back(desc->GetName());
        if (!found && sameName(desc->GetName(), name) && effect)
            found = dynamic_cast<FPInterface*>(effect->GetInterface(desc->GetID()));
    }
    std::sort(names.begin(), names.end());
    // Appends to known, so the caller must pass it empty; two interfaces b and a give "a, b".
    for (const std::string& n : names)
        known += (known.empty() ? "" : ", ") + n;
    return found;
}

// Converts one script argument to the parameter's declared type or throws. v is null when the
// script gave none, which only an out parameter accepts. For an out parameter the result stores
// the address of outSlot, so the slot must outlive the call that uses it.
FPValue ModuleCommands::toValue(const FPParamDef& def, const ScriptValue* v, float& outSlot, const ScriptCommand& c) const
{
    FPValue x;
    x.type = def.type;
    auto fail = [&](const std::string& what) -> void {
        throw ScriptError(c.file, c.line, def.name + " takes " + what + ", not " + (v ? v->toString() : "nothing"));
    };
    if (def.out) {
        // The place the function writes; what the script gives is ignored.
        x.floatOut = &outSlot;
        return x;
    }
    if (!v)
        throw ScriptError(c.file, c.line, c.scope + "." + c.member + " needs " + def.name);
    auto node = [&](const ScriptValue& n) -> INode* {
        if (n.type() != ScriptValue::Type::Name && n.type() != ScriptValue::Type::String)
            fail("a node name");
        // Only the bare word undefined means no node; the quoted string is looked up as a node's
        // name.
        if (n.type() == ScriptValue::Type::Name && n.text() == "undefined")
            return nullptr;
        INode* found = GetCOREInterface()->GetINodeByName(n.text());
        if (!found)
            throw ScriptError(c.file, c.line, "the scene has no node \"" + n.text() + "\"");
        return found;
    };
    switch (def.type) {
    case FPType::Bool:
    case FPType::SmallBool: {
        bool on = false;
        if (v->type() == ScriptValue::Type::Boolean)
            on = v->boolean();
        else if (v->type() == ScriptValue::Type::Integer && (v->integer() == 0 || v->integer() == 1))
            on = v->integer() == 1;
        else
            fail("true or false");
        x.i = on ? 1 : 0;
        x.b = on;
        break;
    }
    case FPType::Int:
        if (v->type() != ScriptValue::Type::Integer)
            fail("an integer");
        // Compared before narrowing: 2147483648 throws here instead of reaching the cast.
        if (v->integer() < std::numeric_limits<int>::min() || v->integer() > std::numeric_limits<int>::max())
            throw ScriptError(c.file, c.line, def.name + " = " + v->toString() + " is too large");
        x.i = int(v->integer());
        break;
    case FPType::Float:
        if (!v->isNumeric() || !std::isfinite(v->number()))
            fail("a number");
        x.f = float(v->number());
        break;
    case FPType::Point3: {
        if (v->type() != ScriptValue::Type::List || v->items().size() != 3)
            fail("a point [x y z]");
        float xyz[3];
        for (int k = 0; k < 3; ++k) {
            const ScriptValue& item = v->items()[std::size_t(k)];
            if (!item.isNumeric() || !std::isfinite(item.number()))
                fail("a point [x y z]");
            xyz[k] = float(item.number());
        }
        x.p = Point3(xyz[0], xyz[1], xyz[2]);
        break;
    }
    case FPType::Node: x.node = node(*v); break;
    // A single node counts as a list of one. An empty list gives no nodes, and undefined adds a
    // null entry.
    case FPType::NodeTab:
        if (v->type() == ScriptValue::Type::List)
            for (const ScriptValue& item : v->items())
                x.nodes.push_back(node(item));
        else
            x.nodes.push_back(node(*v));
        break;
    case FPType::String:
        if (v->type() != ScriptValue::Type::String && v->type() != ScriptValue::Type::Name)
            fail("a string");
        x.s = v->text();
        break;
    default: throw ScriptError(c.file, c.line, def.name + " cannot be given from a script");
    }
    return x;
}

// Resolves the interface and function, lines the arguments up with the declared parameters,
// converts them and invokes the function. Conversion is finished before Invoke, so a bad argument
// throws with nothing called.
void ModuleCommands::onCall(const ScriptCommand& c)
{
    syncScene(c);
    std::string known;
    FPInterface* fp = findInterface(c.scope, known);
    if (!fp)
        throw ScriptError(c.file, c.line,
                          "unknown interface \"" + c.scope + "\" (this program knows " + known + ")");
    FPInterfaceDesc* desc = fp->GetDesc();
    const FPFunctionDef* def = desc ? desc->FindFunction(c.member) : nullptr;
    if (!def)
        throw ScriptError(c.file, c.line, c.scope + " has no function \"" + c.member + "\"");
    const std::string name = desc->GetName() + "." + def->name;

    // Keyword arguments by the parameters' names, the others in order.
    std::vector<const ScriptValue*> given(def->params.size(), nullptr);
    // Where the search for the next in-order parameter resumes. With parameters a, b, c and
    // arguments b:3 1 2, the keyword fills b, 1 goes to a, then b is skipped and 2 goes to c.
    std::size_t next = 0;
    for (const ScriptArg& a : c.args) {
        if (!a.keyword.empty()) {
            const auto at = std::find_if(def->params.begin(), def->params.end(),
                                         [&](const FPParamDef& p) { return sameName(p.name, a.keyword); });
            if (at == def->params.end())
                throw ScriptError(c.file, c.line, name + " has no argument " + a.keyword);
            given[std::size_t(at - def->params.begin())] = &a.value;
            continue;
        }
        while (next < def->params.size() && (given[next] || def->params[next].out))
            ++next;
        if (next >= def->params.size())
            throw ScriptError(c.file, c.line,
                              def->params.empty() ? name + " takes no arguments"
                                                  : name + " takes " + std::to_string(def->params.size()) +
                                                        " arguments");
        given[next++] = &a.value;
    }
    float outSlot = 0.0f;
    FPParams params;
    // Invoke takes arguments by position, so every parameter gets an entry, whether given or not;
    // toValue throws for a missing input.
    for (std::size_t i = 0; i < def->params.size(); ++i)
        params.push_back(toValue(def->params[i], given[i], outSlot, c));

    const bool isOps = sameName(desc->GetName(), "tovOps");
    // Cleared before Invoke: the solver may report during the call or right after it, and clearing
    // later could erase that outcome.
    if (isOps && sameName(def->name, "Start"))
        _outcome.store(0);
    FPValue result;
    FPStatus status = FPS_NO_SUCH_FUNCTION;
    try {
        status = fp->Invoke(def->id, GetCOREInterface()->GetTime(), result, &params);
    } catch (const QORException& e) {
        // Rethrown as a script error so the message carries the script's file and line. Other
        // exception types pass through unchanged.
        throw ScriptError(c.file, c.line, name + ": " + e.what());
    } catch (const std::invalid_argument& e) {
        throw ScriptError(c.file, c.line, name + ": " + e.what());
    }
    if (status != FPS_OK)
        throw ScriptError(c.file, c.line, name + " did not run");
    if (isOps && sameName(def->name, "Start"))
        _out << "started\n";
    else if (isOps && sameName(def->name, "Stop"))
        _out << "stopped\n";
    else if (isOps && sameName(def->name, "Reset"))
        _out << "reset\n";
    else if (result.type == FPType::Void)
        _out << name << '\n';
    else
        _out << name << " = " << describe(result) << '\n';
    for (const FPParamDef& p : def->params)
        if (p.out)
            _out << "  " << p.name << " = " << outSlot << '\n';
}

void ModuleCommands::onWait(const ScriptCommand& c)
{
    syncScene(c);
    const unsigned timeout = c.integer ? unsigned(*c.integer) : WAIT_FOREVER_MS;
    RadiosityEffect* effect = _module.effect();
    // The downcast is valid only for this class id; for another effect the progress printer gets
    // null and falls back to done / total.
    PrintedProgress progress(effect->ClassID() == Xo::RADIOSITY_EFFECT_CLASS_ID
                                 ? static_cast<Xo::TOVRadiosityObject*>(effect)
                                 : nullptr,
                             _out);
    const int result = effect->WaitForProcessing(&progress, timeout);
    if (result == PROCESSING_TIMEOUT)
        throw ScriptError(c.file, c.line, "processing did not end within " + std::to_string(*c.integer) + " ms and was stopped");
    if (result == PROCESSING_CANCELLED)
        throw ScriptError(c.file, c.line, "processing was cancelled");
    // Read only after the timeout and cancel cases: processing that ended by itself can still have
    // produced nothing, which the last code being 89 shows.
    if (_outcome.load() == kNotPrepared)
        throw ScriptError(c.file, c.line,
                          "processing ended without a solution: the scene could not be prepared (notification 89)");
    Xo::Win::dispatchPendingMessages();
    // The texts as processing left them, when they changed since the last report.
    progress.print(1.0f, true);
    _out << "processing ended\n";
}

void ModuleCommands::onStats(const ScriptCommand& c)
{
    syncScene(c);
    IParamBlock2* block = findBlock("Statistics");
    if (!block)
        throw ScriptError(c.file, c.line, "the effect has no statistics");
    // Non-null here, as findBlock matches only blocks that have a description.
    const ParamBlockDesc2& desc = *block->GetDesc();
    const TimeValue t = GetCOREInterface()->GetTime();
    _out << "statistics:\n";
    for (int i = 0; i < desc.Count(); ++i) {
        const ParamDef& def = desc.GetParamDefByIndex(i);
        if (def.IsReferenceType())
            continue;
        Interval valid = FOREVER;
        _out << "  " << def.internalName << ' ';
        if (def.IsFloatType()) {
            float v = 0.0f;
            block->GetValue(def.id, t, v, valid);
            _out << formatNumber(v) << '\n';
        } else {
            int v = 0;
            block->GetValue(def.id, t, v, valid);
            _out << v << '\n';
        }
    }
}

void ModuleCommands::onSave(const ScriptCommand& c)
{
    // Throws a different type from the other commands' errors, and does so without syncing the
    // scene.
    throw ScriptUnavailable(c.file, c.line, "'save' is not available yet; skipped");
}

void ModuleCommands::onOpen(const ScriptCommand& c)
{
    throw ScriptUnavailable(c.file, c.line, "'open' is not available yet; skipped");
}
