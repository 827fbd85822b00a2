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
#include "platform/host/IParamBlock2.h"
#include "platform/host/ParamBlockDesc2.h"
#include "platform/host/app/HostProgram.h"
#include "platform/host/app/ModuleLoader.h"
#include "platform/win/WindowMessages.h"

namespace {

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
    void print(float fraction)
    {
        std::string left, right;
        if (_effect) {
            char text[256] = {}, rightText[256] = {};
            fraction = _effect->FormatProgress(text, sizeof(text), rightText, sizeof(rightText));
            left = text;
            right = rightText;
        }
        if (!std::isfinite(fraction))
            fraction = 0.0f;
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
    if (v.is_number_integer())
        return ScriptValue::makeInteger(v.get<std::int64_t>());
    if (v.is_number())
        return ScriptValue::makeNumber(v.get<double>());
    if (v.is_string())
        return ScriptValue::makeString(v.get<std::string>());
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
    for (int code : {kPreparing, kNotPrepared, kSolved})
        UnRegisterNotification(&ModuleCommands::onOutcome, this, code);
}

void ModuleCommands::onOutcome(void* param, NotifyInfo* info)
{
    static_cast<ModuleCommands*>(param)->_outcome.store(info->intcode);
}

IParamBlock2* ModuleCommands::findBlock(const std::string& name) const
{
    RadiosityEffect* effect = _module.effect();
    for (int i = 0; i < effect->NumRefs(); ++i)
        if (auto* block = dynamic_cast<IParamBlock2*>(effect->GetReference(i)))
            if (block->GetDesc() && block->GetDesc()->Name() == name)
                return block;
    return nullptr;
}

void ModuleCommands::setParam(IParamBlock2& block, const ParamDef& def, const ScriptValue& value,
                              const std::string& file, int line)
{
    const std::string name = block.GetDesc()->Name() + "." + def.internalName;
    const TimeValue t = GetCOREInterface()->GetTime();
    double number = 0.0;
    switch (def.type) {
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
    if (def.hasRange && (number < double(def.rangeMin) || number > double(def.rangeMax)))
        throw ScriptError(file, line,
                          name + " = " + value.toString() + " is out of its range " + formatNumber(def.rangeMin) +
                              " to " + formatNumber(def.rangeMax));
    if (def.type != TYPE_BOOL && def.type != TYPE_INT && !def.hasRange &&
        std::fabs(number) > double(std::numeric_limits<float>::max()))
        throw ScriptError(file, line, name + " = " + value.toString() + " is too large");
    if (def.type == TYPE_INT && std::fabs(number) > double(std::numeric_limits<int>::max()))
        throw ScriptError(file, line, name + " = " + value.toString() + " is too large");
    const bool stored = def.IsFloatType() ? block.SetValue(def.id, t, float(number))
                                          : block.SetValue(def.id, t, int(number));
    if (!stored)
        throw ScriptError(file, line, name + " refused the value " + value.toString());
}

void ModuleCommands::syncScene(const ScriptCommand& c)
{
    Xo::Win::dispatchPendingMessages();
    const ImportedScene* scene = _program.scene();
    if (scene == _syncedScene)
        return;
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
            setParam(*block, *def, fromJson(value), file, scene->radiosityLine);
        }
    }
}

void ModuleCommands::onSet(const ScriptCommand& c)
{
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

void ModuleCommands::onCall(const ScriptCommand& c)
{
    syncScene(c);
    if (c.scope != "tovOps")
        throw ScriptError(c.file, c.line, "unknown interface \"" + c.scope + "\" (this program knows tovOps)");
    RadiosityEffect* effect = _module.effect();
    if (effect->ClassID() != Xo::RADIOSITY_EFFECT_CLASS_ID)
        throw ScriptError(c.file, c.line, "the loaded effect does not answer tovOps");
    auto* ops = static_cast<Xo::TOVRadiosityObject*>(effect);
    const std::string fn = lower(c.member);
    auto boolArg = [&](std::size_t i, const char* keyword) {
        const ScriptValue* v = nullptr;
        for (const ScriptArg& a : c.args)
            if (a.keyword == keyword)
                v = &a.value;
        if (!v && i < c.args.size() && c.args[i].keyword.empty())
            v = &c.args[i].value;
        if (!v)
            return false;
        if (v->type() != ScriptValue::Type::Boolean)
            throw ScriptError(c.file, c.line, std::string(keyword) + " takes true or false");
        return v->boolean();
    };
    auto noArgs = [&] {
        if (!c.args.empty())
            throw ScriptError(c.file, c.line, "tovOps." + c.member + " takes no arguments");
    };
    if (fn == "start") {
        noArgs();
        _outcome.store(0);
        ops->Start();
        _out << "started\n";
    } else if (fn == "stop") {
        noArgs();
        ops->Stop();
        _out << "stopped\n";
    } else if (fn == "reset") {
        if (c.args.size() > 2)
            throw ScriptError(c.file, c.line, "tovOps.Reset takes resetGeometry and noWarningDialog");
        const bool geometry = boolArg(0, "resetGeometry");
        const bool noWarning = boolArg(1, "noWarningDialog");
        ops->Reset(geometry, noWarning);
        _out << "reset\n";
    } else if (fn == "canshowlightingstatistics") {
        noArgs();
        _out << "CanShowLightingStatistics " << (ops->CanShowLightingStatistics() ? "true" : "false") << '\n';
    } else if (fn == "showlightingstatistics") {
        noArgs();
        _out << "ShowLightingStatistics " << (ops->ShowLightingStatistics() ? "true" : "false") << '\n';
    } else if (fn == "abortlightingstatistics") {
        noArgs();
        ops->AbortLightingStatistics();
    } else {
        throw ScriptError(c.file, c.line, "tovOps has no operation \"" + c.member + "\" in this program");
    }
}

void ModuleCommands::onWait(const ScriptCommand& c)
{
    syncScene(c);
    const unsigned timeout = c.integer ? unsigned(*c.integer) : WAIT_FOREVER_MS;
    RadiosityEffect* effect = _module.effect();
    PrintedProgress progress(effect->ClassID() == Xo::RADIOSITY_EFFECT_CLASS_ID
                                 ? static_cast<Xo::TOVRadiosityObject*>(effect)
                                 : nullptr,
                             _out);
    const int result = effect->WaitForProcessing(&progress, timeout);
    if (result == PROCESSING_TIMEOUT)
        throw ScriptError(c.file, c.line, "processing did not end within " + std::to_string(*c.integer) + " ms and was stopped");
    if (result == PROCESSING_CANCELLED)
        throw ScriptError(c.file, c.line, "processing was cancelled");
    if (_outcome.load() == kNotPrepared)
        throw ScriptError(c.file, c.line,
                          "processing ended without a solution: the scene could not be prepared (notification 89)");
    Xo::Win::dispatchPendingMessages();
    // The texts as processing left them, when they changed since the last report.
    progress.print(1.0f);
    _out << "processing ended\n";
}

void ModuleCommands::onStats(const ScriptCommand& c)
{
    syncScene(c);
    IParamBlock2* block = findBlock("Statistics");
    if (!block)
        throw ScriptError(c.file, c.line, "the effect has no statistics");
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
    throw ScriptUnavailable(c.file, c.line, "'save' is not available yet; skipped");
}

void ModuleCommands::onOpen(const ScriptCommand& c)
{
    throw ScriptUnavailable(c.file, c.line, "'open' is not available yet; skipped");
}
