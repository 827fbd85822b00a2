/*
 * Holds the module's texts in a constant table and hands them out by number. LoadResourceString is
 * the front door: it checks that the module is attached, finds the text by binary search and
 * copies it, cut to size, into one static buffer that every call reuses. Texts with printf
 * placeholders are returned unformatted, so filling them in is the caller's work. The table's size
 * and order are checked while compiling.
 */
#include "dll/tov/support/StringTable.h"

#include "base/ExBase.h"
#include "base/Trace.h"
#include "dll/tov/support/ModuleInstance.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace Xo::StringTable {

namespace {

// US English (1033) texts of the module.
constexpr Entry kEntries[] = {
    {1, "Radiosity"},
    {2, "Process in Radiosity Only"},
    {3, "Start"},
    {4, "Radiosity Plug-in (Orvand)"},
    {5, "Continue"},
    {6, "Update & Start"},
    {7, "TOV Exports"},
    {10, "The radiosity solution was lost when this file was loaded."},
    {13, "Reading Geometry: %s"},
    {15, "Creating intersector"},
    {16, "Jorv Compatible"},
    {17, "Refining Solution..."},
    {18, "Reconstructing Scene..."},
    {20, "Refine Iterations Done"},
    {22, "Rendering Parameters"},
    {24, "This scene requires reprocessing, because the units have changed."},
    {25, "Radiosity Meshing Parameters"},
    {26, "Disable Meshing"},
    {27, "Meshing Size"},
    {28, "Meshing Debug"},
    {29, "<Global meshing size and/or meshing disabled>"},
    {30, "Do you want to abort loading the radiosity and discard the solution?"},
    {31, "Viewport On"},
    {35, "Global Radiosity Parameters"},
    {36, "Global Radiosity Object"},
    {37, "Exposure Control"},
    {44, "Radiosity Processing Parameters"},
    {48, "Filtering"},
    {58, "Statistics"},
    {62, "%d"},
    {67, "Radiosity scene faces"},
    {71, "%s is not a photometric web."},
    {72, "The photometric web, %s, is not valid."},
    {73, "INTERNAL ERROR: Photometric webs cannot be loaded."},
    {77, "%.3f"},
    {78, "%.2f%%"},
    {81, "Illuminance"},
    {82, "Luminance"},
    {83, "^2"},
    {84, "No object selected"},
    {94, "Advanced Lighting Override"},
    {95, "main"},
    {96, "Advanced Lighting Override Material"},
    {97, "reflectanceScale"},
    {98, "colorBleed"},
    {99, "transmittanceScale"},
    {100, "luminanceScale"},
    {101, "bumpScale"},
    {102, "baseMaterial"},
    {103, "Filter Radius"},
    {104, "Resets the radiosity solution and the geometry"},
    {105, "Resets the radiosity solution only"},
    {106, "Process Control"},
    {107, "Initial Quality"},
    {108, "processObjectRefineSteps"},
    {109, "Display in Viewport"},
    {110, "Processing Radiosity..."},
    {111, "Initializing..."},
    {112, "Refining Object (iteration %d of %d): %s"},
    {113, "Selection Refine Steps"},
    {114, "Light Painting"},
    {115, "Light Painting Intensity"},
    {116, "Light Painting Pressure"},
    {117, "Re-Use Direct Illumination"},
    {118, "Rays per Sample"},
    {119, "Shooting Adaptive Subdivision..."},
    {120, "Shooting Direct Lights"},
    {121, "Solution Quality"},
    {122, "Enable Meshing"},
    {123, "Add illumination to a surface"},
    {124, "Subtract illumination from a surface"},
    {125, "Pick illumination from a surface"},
    {126, "Solution Quality: %.1f%%"},
    {127, "Solution is invalid at current time frame"},
    {128, "No Exposure Control Selected"},
    {129, " :"},
    {130, "Number of Geometric Objects"},
    {131, "Number of Light Objects"},
    {132, "Clamp Enabled"},
    {133, "Clamp Value"},
    {134, "Are you sure you wish to reset the radiosity solution?"},
    {135, "Are you sure you wish to reset the radiosity solution and its geometry?"},
    {136, "The Radiosity Solution has been Invalidated"},
    {137, "Light Units in Use"},
    {138, "(Missing UVW %d Mapping Channel): %s"},
    {139, "Elapsed Time"},
    {140, "%d:%.2d:%.2d"},
    {141, "(Missing Vertex Color Channel): %s"},
    {142, "<disabled>"},
    {143, "Regather"},
    {144, "This action requires the radiosity solution to be reset. Are you sure?"},
    {145, "lx"},
    {146, "cd/m^2"},
    {147, "Adaptive Enabled"},
    {148, "Subdivision Contrast"},
    {149, "Show Samples"},
    {150, "Sample Spacing"},
    {151, "Minimum Sample Spacing"},
    {152, "Adaptive Subdivision"},
    {153, "Use Adaptive Meshing"},
    {154, "Minimum Mesh Size"},
    {155, "Initial Mesh Size"},
    {156, "Contrast Threshold"},
    {157, "Include Point Lights"},
    {158, "Include Linear Lights"},
    {159, "Include Area Lights"},
    {160, "Light Subdivision Accuracy"},
    {161, "Minimum Light Subdivision Size"},
    {162, "Include Self-Emitting Faces"},
    {163, "Shoot Direct Lights"},
    {164, "Include Skylight"},
    {165, "Minimum Self-Emitting Size"},
    {166, "%.1f%%"},
    {167, "Radiosity ran out of memory while processing. The solution was reset."},
};

// Adding or removing a text means changing this count too, so an entry dropped or doubled by
// accident stops the build.
static_assert(std::size(kEntries) == 114);

// The comparison is strict, so a repeated id fails as well as one out of order. Gaps are allowed,
// such as the step from 7 to 10.
constexpr bool idsAscend() {
    for (std::size_t i = 1; i < std::size(kEntries); ++i)
        if (kEntries[i - 1].id >= kEntries[i].id) return false;
    return true;
}
static_assert(idsAscend(), "find() relies on ascending ids");

} // namespace

// The view covers constant static storage, so it stays valid for as long as the module is loaded.
std::span<const Entry> entries() { return kEntries; }

// Returns the table's own text, not a copy, or null for an unknown id.
const char* find(std::uint32_t id) {
    const auto it = std::lower_bound(std::begin(kEntries), std::end(kEntries), id,
                                     [](const Entry& e, std::uint32_t v) { return e.id < v; });
    // lower_bound gives the first entry whose id is not below the one asked, so equality must
    // still be checked. Id 8 lands on entry 10 and gives null; id 168 lies past the last entry and
    // reaches the end, which must be tested before it is dereferenced.
    return it != std::end(kEntries) && it->id == id ? it->text : nullptr;
}

// Returns the number of characters copied, without the closing NUL. A null text gives an empty
// string and 0; without a buffer, or with size 0, nothing is written at all.
std::size_t copyText(const char* text, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return 0;
    std::size_t n = 0;
    // One place is kept for the NUL: with size 4, "Start" stops at n = 3 and becomes "Sta".
    // Writing n + 1 < size rather than n < size - 1 also avoids a subtraction on an unsigned
    // value.
    if (text)
        while (n + 1 < size && text[n] != '\0') ++n;
    // Skipped when n is 0, because text may then be null, which memcpy does not accept.
    if (n) std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return n;
}

} // namespace Xo::StringTable

// The result points into the shared buffer and lasts only until the next call, so a caller that
// needs two texts at once has to copy the first. Null means that the module is not attached, the
// id is unknown or the text is empty.
const char* LoadResourceString(std::uint32_t id) {
    static char buffer[Xo::StringTable::BUFFER_SIZE];
    // Registered on the first call only; later calls reuse the same trace level.
    static Xo::Trace::Level* const level = Xo::Trace::registerLevel("Resources", "stringtable");

    // Comes before the thread check, because the module's thread is recorded together with the
    // handle; before that its id is the default one, which matches no running thread.
    if (!GetModuleInstance()) return nullptr;
    const char* text = Xo::StringTable::find(id);
    if (!text) return nullptr;
    // The buffer is shared without a lock: only the module's thread may use it.
    if (std::this_thread::get_id() != GetModuleThreadId()) {
        // Being on another thread is reported in the trace but does not end the call.
        XO_TRACE(level) << "LoadResourceString(" << id << ") called off the module thread";
    }
    // An empty text counts as missing, so a non-null result holds at least one character.
    if (Xo::StringTable::copyText(text, buffer, sizeof buffer) == 0) return nullptr;
    return buffer;
}
