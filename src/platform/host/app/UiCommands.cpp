/*
 * Runs the script commands that act on the user interface and prints what they did to the output
 * stream. Each handler checks its arguments first and reports a bad one as a ScriptError with the
 * command's file and line. The first press opens the effect's panel, and from then on a wait is
 * served here instead of being passed to the module's dispatcher. The rollouts' timers run on a
 * virtual clock, which pumpClock moves by the real time that has passed while a wait reports
 * progress. The modal observer set in the constructor points at this object, so the destructor has
 * to remove it.
 */
#include "platform/host/app/UiCommands.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <thread>

#include "dll/tov/TOVRadiosityObject.h"
#include "platform/host/CoreInterface.h"
#include "platform/host/INode.h"
#include "platform/host/Mesh.h"
#include "platform/host/Notifications.h"
#include "platform/host/Object.h"
#include "platform/host/app/HostProgram.h"
#include "platform/host/app/ModuleLoader.h"
#include "platform/host/ui/CommandModes.h"
#include "platform/host/ui/HostSelection.h"
#include "platform/host/ui/ParamMap2.h"
#include "platform/host/ui/SFXParamDlg.h"
#include "platform/win/Dialogs.h"

namespace {

// onClick compares these two mode numbers with the active mode's ID to choose what it prints after
// the click.
constexpr int kLightingToolMode = 67959;
constexpr int kLightPaintingMode = 67704;
constexpr int kLightingDialog = 113;
constexpr int kSelectionChanged = 8;

// Text longer than 127 characters is cut, because the buffer's 128 bytes include the terminator.
std::string controlText(HWND window, int id) {
    char buffer[128];
    GetDlgItemTextA(window, id, buffer, sizeof(buffer));
    return buffer;
}

// Takes only a plain numeric argument: a missing one, a text or one given with a keyword ends the
// command with an error that names what was expected.
double number(const ScriptCommand& c, std::size_t i, const char* what) {
    if (i >= c.args.size() || !c.args[i].value.isNumeric() || !c.args[i].keyword.empty())
        throw ScriptError(c.file, c.line, std::string("'") + c.word + "' needs " + what);
    const double v = c.args[i].value.number();
    // A NaN would pass both range comparisons in bounded and then be cast to int, so it has to
    // stop here.
    if (!std::isfinite(v))
        throw ScriptError(c.file, c.line, std::string(what) + " must be finite");
    return v;
}

// An id or screen coordinate: a number in [lo, hi] (so that it fits an int).
int bounded(const ScriptCommand& c, std::size_t i, const char* what, double lo, double hi) {
    const double v = number(c, i, what);
    if (v < lo || v > hi)
        throw ScriptError(c.file, c.line, std::string(what) + " must lie in [" + std::to_string(long(lo)) + ", " +
                                              std::to_string(long(hi)) + "]");
    // The cast drops the fraction, so 12.7 becomes 12. The range test comes first because casting
    // a double that does not fit an int is undefined.
    return int(v);
}

// The counterpart of number for node names: a numeric argument or one with a keyword is refused.
std::string name(const ScriptCommand& c, std::size_t i) {
    if (i >= c.args.size() || !c.args[i].keyword.empty() || c.args[i].value.isNumeric())
        throw ScriptError(c.file, c.line, std::string("'") + c.word + "' needs a node name");
    return c.args[i].value.text();
}

// A failed lookup becomes a script error here, so callers can use the returned node without a null
// test.
INode* findNode(const ScriptCommand& c, const std::string& nodeName) {
    INode* node = GetCOREInterface()->GetINodeByName(nodeName);
    if (!node)
        throw ScriptError(c.file, c.line, "the scene has no node \"" + nodeName + "\"");
    return node;
}

// The squared distance from p to the triangle (a, b, c).
double distanceToTriangle(const Point3& p, const Point3& a, const Point3& b, const Point3& c) {
    // Closest point by regions (Ericson).
    const Point3 ab = b - a, ac = c - a, ap = p - a;
    // Products are formed in double because query accepts coordinates up to 1e30, whose squares
    // would overflow a float.
    auto dot = [](const Point3& u, const Point3& v) { return double(u.x) * v.x + double(u.y) * v.y + double(u.z) * v.z; };
    auto at = [&](double s, double t) { return a + ab * float(s) + ac * float(t); };
    auto dist = [&](const Point3& q) { const Point3 d = p - q; return dot(d, d); };
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    // Both projections are non-positive, so p lies in the corner region of a. The tests for b and
    // c below work the same way from their own corners.
    if (d1 <= 0 && d2 <= 0) return dist(a);
    const Point3 bp = p - b;
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return dist(b);
    const double vc = d1 * d4 - d3 * d2;
    // The nearest point lies on edge ab. With a=(0,0,0), b=(4,0,0), c=(0,4,0) and p=(1,-2,0), d1
    // is 4 and d3 is -12, so s = 4/16 = 0.25. That gives the point (1,0,0) and a squared distance
    // of 4.
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return dist(at(d1 / (d1 - d3), 0));
    const Point3 cp = p - c;
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return dist(c);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return dist(at(0, d2 / (d2 - d6)));
    const double va = d3 * d6 - d5 * d4;
    // Edge bc, with w running from 0 at b to 1 at c.
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return dist(b + (c - b) * float(w));
    }
    // Only the interior is left, where va, vb and vc are the unnormalised weights of a, b and c.
    // For the same triangle and p=(1,1,2) they are 128, 64 and 64, so s = t = 0.25, the foot is
    // (1,1,0) and the squared distance is 4.
    const double denom = 1.0 / (va + vb + vc);
    return dist(at(vb * denom, vc * denom));
}

} // namespace

UiCommands::UiCommands(LoadedModule& module, const HostProgram& program, ScriptDispatcher& moduleCommands,
                       std::ostream& out)
    : _module(module), _program(program), _next(moduleCommands), _out(out), _lastPump(std::chrono::steady_clock::now()) {
    // The lambda captures this and stays installed after the constructor returns, so the object
    // must not be moved or outlived by the observer.
    Xo::Win::setModalObserver([this](int templateId, HWND window, INT_PTR result) {
        const char* title = GetDialogTitle(window);
        _out << "dialog " << templateId << " \"" << (title ? title : "") << "\" answered " << result << '\n';
    });
}

UiCommands::~UiCommands() {
    // Goes first, so that a dialog shown during the teardown below no longer reaches this object.
    Xo::Win::setModalObserver(nullptr);
    if (CommandMode* mode = GetCommandMode()) DeleteMode(mode);
    if (_panel) _panel->DeleteThis();
}

// Called from the progress callback of onWait. Handlers run on the calling thread, and the time
// they take counts towards the next call because now is read before them.
void UiCommands::pumpClock() {
    const auto now = std::chrono::steady_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - _lastPump).count();
    // Returning without touching _lastPump lets short gaps add up: calls 0.4 ms apart do nothing
    // twice, and the third sees 1.2 ms and advances the clock by 1.
    if (ms <= 0) return;
    _lastPump = now;
    Xo::Win::dispatchPendingMessages();
    // One call advances the clock by at most a minute, however long the gap was, which also keeps
    // the value within 32 bits.
    Xo::Win::advanceVirtualClock(std::uint32_t(std::min<long long>(ms, 60000)));
}

void UiCommands::onWait(const ScriptCommand& c) {
    // Without an open panel there is no rollout to report on, so the module's own wait handles the
    // command.
    if (!_panel) {
        _next.dispatch(c);
        return;
    }
    // The process-control rollout shows the progress on its own timer;
    // this prints its lines whenever they change.
    HWND process = nullptr;
    // If rollout 109 is not among the open ones, process stays null: the wait still runs, but the
    // status lines are left out.
    for (IParamMap2* map : ListRollouts())
        if (map->GetDialogId() == 109) process = map->GetHWnd();
    auto* effect = dynamic_cast<Xo::TOVRadiosityObject*>(_module.effect());
    class Printer : public RadiosityProcessingProgress {
    public:
        Printer(UiCommands& ui, HWND window) : _ui(ui), _window(window) {}
        int Progress(int, int) override {
            _ui.pumpClock();
            // Pumping comes first so that the rollout's timer has had its chance to refresh the
            // controls that print reads.
            print();
            return 1;
        }
        void print() {
            if (!_window) return;
            const std::string left = controlText(_window, 1021);
            const DialogControl* rightControl = GetDialogControl(_window, 1023);
            // A hidden control counts as empty text, which also leaves its field out of the
            // printed line.
            const std::string right = rightControl && rightControl->shown ? rightControl->text : "";
            const DialogControl* bar = GetDialogControl(_window, 1022);
            const int percent = bar ? int(bar->value) : 0;
            // Progress may be called far more often than the rollout changes, so only a difference
            // in one of the three values gives a new line.
            if (left == _left && right == _right && percent == _percent) return;
            _left = left;
            _right = right;
            _percent = percent;
            constexpr int kBar = 20;
            // Integer division rounds down: 47 percent fills 47 * 20 / 100 = 9 of the 20 cells.
            // Only the bar is clamped; the number is printed as read.
            const int filled = std::clamp(percent, 0, 100) * kBar / 100;
            _ui._out << "1022 [" << std::string(std::size_t(filled), '#') << std::string(std::size_t(kBar - filled), '.')
                     << "] " << percent << "%  1021 \"" << left << "\"";
            if (!right.empty()) _ui._out << "  1023 \"" << right << "\"";
            _ui._out << '\n' << std::flush;
        }

    private:
        UiCommands& _ui;
        HWND _window;
        std::string _left, _right;
        // No percentage from 0 up equals -1, so the first call prints even when both texts are
        // empty and the bar stands at 0.
        int _percent = -1;
    } printer(*this, process);
    (void)effect;
    const unsigned timeout = c.integer ? unsigned(*c.integer) : WAIT_FOREVER_MS;
    const int result = _module.effect()->WaitForProcessing(&printer, timeout);
    // Two more ticks show the rollout as processing left it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Xo::Win::dispatchPendingMessages();
    Xo::Win::advanceVirtualClock(200);
    // Comes before the result is examined, so a wait that timed out or was cancelled still shows
    // the last state of the rollout.
    printer.print();
    if (result == PROCESSING_TIMEOUT)
        throw ScriptError(c.file, c.line,
                          "processing did not end within " + std::to_string(*c.integer) + " ms and was stopped");
    if (result == PROCESSING_CANCELLED) throw ScriptError(c.file, c.line, "processing was cancelled");
    _out << "processing ended\n";
    if (process) _out << "1019 \"" << controlText(process, 1019) << "\"\n";
}

void UiCommands::onSelect(const ScriptCommand& c) {
    std::vector<INode*> nodes;
    // Every name is resolved before the selection is cleared, so an unknown node ends the command
    // with the old selection intact.
    for (std::size_t i = 0; i < c.args.size(); ++i) nodes.push_back(findNode(c, name(c, i)));
    ClearSelection();
    for (INode* node : nodes) SelectNode(node, false);
    // The host redraws its panel on a new selection.
    BroadcastNotification(kSelectionChanged);
    for (IParamMap2* map : ListRollouts()) map->Invalidate();
    // The count and names are read back from the host, not taken from the arguments, so the line
    // shows the selection as it really stands.
    _out << "selected " << GetSelNodeCount() << " node" << (GetSelNodeCount() == 1 ? "" : "s");
    for (int i = 0; i < GetSelNodeCount(); ++i) _out << (i ? ", " : ": ") << GetSelNode(i)->GetName();
    _out << '\n';
}

void UiCommands::onQuery(const ScriptCommand& c) {
    if (c.args.size() != 4) throw ScriptError(c.file, c.line, "'query' needs a node and a point: query NODE x y z");
    INode* node = findNode(c, name(c, 0));
    auto coordinate = [&](std::size_t i, const char* what) {
        const double v = number(c, i, what);
        // The limit keeps the cast to float in range, as a float ends near 3.4e38.
        if (std::fabs(v) > 1e30) throw ScriptError(c.file, c.line, std::string(what) + " is out of range");
        return float(v);
    };
    const Point3 p(coordinate(1, "x"), coordinate(2, "y"), coordinate(3, "z"));
    auto* tri = dynamic_cast<TriObject*>(node->GetObjectRef());
    // A mesh without faces is refused because the search below would leave corners unset.
    if (!tri || tri->GetMesh().getNumFaces() == 0)
        throw ScriptError(c.file, c.line, "the node \"" + name(c, 0) + "\" has no mesh to query");
    // The node's host face nearest to the point, in world space.
    const Mesh& mesh = tri->GetMesh();
    const Matrix3 tm = node->GetObjectTM(GetCOREInterface()->GetTime());
    double best = std::numeric_limits<double>::infinity();
    Point3 corners[3];
    for (const Face& face : mesh.faces) {
        Point3 w[3];
        for (int k = 0; k < 3; ++k) w[k] = tm.PointTransform(mesh.verts[face.v[k]]);
        const double d = distanceToTriangle(p, w[0], w[1], w[2]);
        // The strict comparison keeps the first of equally near faces, for example when the point
        // lies on an edge that two faces share.
        if (d < best) {
            best = d;
            std::copy(w, w + 3, corners);
        }
    }
    auto* effect = dynamic_cast<Xo::TOVRadiosityObject*>(_module.effect());
    if (!effect) throw ScriptError(c.file, c.line, "the module's effect answers no point queries");
    const float point[3] = {p.x, p.y, p.z};
    const float v0[3] = {corners[0].x, corners[0].y, corners[0].z};
    const float v1[3] = {corners[1].x, corners[1].y, corners[1].z};
    const float v2[3] = {corners[2].x, corners[2].y, corners[2].z};
    float e = 0, l = 0, r = 0, t = 0;
    // The chain stops at the first query that fails, and then none of the values is printed, not
    // even those already obtained.
    const bool found = effect->GetPointIlluminance(&e, node, point, v0, v1, v2) &&
                       effect->GetPointLuminance(&l, node, point, v0, v1, v2) &&
                       effect->GetPointReflectance(&r, node, point, v0, v1, v2) &&
                       effect->GetPointTransmittance(&t, node, point, v0, v1, v2);
    char line[256];
    if (!found) {
        std::snprintf(line, sizeof(line), "query %s (%g, %g, %g): no solution at the point\n", node->GetName(),
                      double(p.x), double(p.y), double(p.z));
    } else {
        std::snprintf(line, sizeof(line),
                      "query %s (%g, %g, %g): %.3f lx, %.3f cd/m^2, reflectance %.1f %%, transmittance %.1f %%\n",
                      node->GetName(), double(p.x), double(p.y), double(p.z), double(e), double(l), double(r * 100),
                      double(t * 100));
    }
    _out << line;
}

void UiCommands::onPress(const ScriptCommand& c) {
    if (c.args.size() != 1 || !c.args[0].value.isNumeric())
        throw ScriptError(c.file, c.line, "'press' needs the id of a rollout control");
    const int id = bounded(c, 0, "the control id", 0, 65535);
    // The panel is created once and kept until the destructor. It stays open even if this press
    // then fails, and later wait commands are handled here.
    if (!_panel) {
        _panel = _module.effect()->CreateEffectParamDialog(nullptr);
        if (!_panel) throw ScriptError(c.file, c.line, "the effect has no rollouts");
        _out << "opened " << ListRollouts().size() << " rollouts\n";
    }
    // The first rollout that has the control takes the press, so an id used in several rollouts
    // reaches only the earliest in the list.
    for (IParamMap2* map : ListRollouts()) {
        HWND window = map->GetHWnd();
        const DialogControl* control = GetDialogControl(window, id);
        if (!control) continue;
        if (!control->enabled) throw ScriptError(c.file, c.line, "control " + std::to_string(id) + " is disabled");
        Xo::Win::pressDialogButton(window, id);
        // The clock restarts here, so the time spent in the button's handler is not replayed to
        // the timers by the next pumpClock.
        _lastPump = std::chrono::steady_clock::now();
        // The control is looked up again because the handler may have changed or removed it; only
        // a check button reports its state.
        const DialogControl* after = GetDialogControl(window, id);
        _out << "pressed " << id << " in \"" << map->GetTitle() << "\"";
        if (after && after->checkButton) _out << (after->checked ? " (on)" : " (off)");
        _out << '\n';
        return;
    }
    throw ScriptError(c.file, c.line, "no open rollout has control " + std::to_string(id));
}

// Prints the fields of each open dialog made from template 113, and nothing when there is none.
void UiCommands::printToolFields() {
    for (HWND window : ListDialogs()) {
        if (GetDialogTemplateId(window) != kLightingDialog) continue;
        const std::string list = [&] {
            const DialogControl* q = GetDialogControl(window, 1070);
            // A negative selection means that no list entry is chosen, which prints as an empty
            // label.
            return q && q->selection >= 0 ? q->items[std::size_t(q->selection)].first : std::string();
        }();
        _out << "  object \"" << controlText(window, 1074) << "\"  point (" << controlText(window, 1071) << ", "
             << controlText(window, 1072) << ", " << controlText(window, 1073) << ")\n"
             << "  " << list << ": " << controlText(window, 1075) << ' ' << controlText(window, 1081)
             << "  object avg " << controlText(window, 1078) << "  min " << controlText(window, 1079) << "  max "
             << controlText(window, 1080) << "  scene max " << controlText(window, 1088) << ' '
             << controlText(window, 1089) << '\n'
             << "  reflectance " << controlText(window, 1077) << " %  transmittance " << controlText(window, 1086)
             << " %  area " << controlText(window, 1076) << '\n';
    }
}

void UiCommands::onClick(const ScriptCommand& c) {
    if (c.args.size() != 2) throw ScriptError(c.file, c.line, "'click' needs a screen point: click x y");
    const int x = bounded(c, 0, "x", -1e6, 1e6), y = bounded(c, 1, "y", -1e6, 1e6);
    CommandMode* mode = GetCommandMode();
    if (!mode) throw ScriptError(c.file, c.line, "no command mode takes the click");
    // A full click is the same point sent twice, first with the left button flag and then without
    // it.
    Xo::Host::sendMouse(MOUSE_POINT, x, y, MOUSE_LBUTTON);
    Xo::Host::sendMouse(MOUSE_POINT, x, y, 0);
    _out << "click " << x << ' ' << y;
    if (mode->ID() == kLightingToolMode) {
        _out << " (lighting analysis)\n";
        printToolFields();
    } else if (mode->ID() == kLightPaintingMode) {
        _out << " (light painting)\n";
    } else {
        _out << '\n';
    }
}

void UiCommands::onAnswer(const ScriptCommand& c) {
    if (c.args.size() != 2 || !c.args[0].value.isNumeric() || !c.args[1].value.isNumeric())
        throw ScriptError(c.file, c.line, "'answer' needs a dialog and a button: answer DIALOG ID");
    const int dialog = bounded(c, 0, "the dialog id", 0, 65535), button = bounded(c, 1, "the button id", 0, 65535);
    // The press is queued, not carried out, so the script must give this command before the one
    // that opens the dialog.
    Xo::Win::scriptDialogInput(dialog, {{Xo::Win::DialogInput::Press, button}});
    _out << "the next dialog " << dialog << " answers " << button << '\n';
}
