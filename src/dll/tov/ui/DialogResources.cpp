/*
 * Describes the module's rollouts and dialogs as data, so that a window can later be created from
 * a template id alone. RegisterModuleDialogs builds each description through make and hands it to
 * the host's template registry. The dialog procedures and parameter bindings find their controls
 * by the numbers used here, so an id changed here must change there too. Control ids are unique
 * only within one template: 1033 is a label in the process rollout but an edit field in the light
 * painting one.
 */
#include "dll/tov/ui/DialogResources.h"

#include "platform/win/Dialogs.h"

namespace Xo {

namespace {

using K = ControlKind;

// Takes the control list by value and moves it into the template, so the braced lists below are
// not copied a second time. A defaultButton of 0 means that the template names no default button,
// as for the rollouts.
DialogTemplate make(int id, const char* title, int w, int h, std::vector<DialogControlSpec> controls,
                    int defaultButton = 0) {
    DialogTemplate t;
    t.id = id;
    t.title = title;
    t.width = w;
    t.height = h;
    t.controls = std::move(controls);
    t.defaultButton = defaultButton;
    return t;
}

} // namespace

// May be called before every window creation, because repeated calls return at once. The process
// control template stands for the whole set: all eight are registered in one pass, so finding that
// one means the others were registered with it. A new template belongs below this check together
// with the others.
void RegisterModuleDialogs() {
    if (FindDialogTemplate(DialogId::ProcessControl)) return;
    // The title is empty because the rollout's caption comes from the parameter block's descriptor
    // when the rollout is created. Controls with id -1 share that number and cannot be looked up
    // singly, so anything the code fills, greys or reads needs its own id. The empty texts 1021
    // and 1023 and the bar 1022 are filled by the progress update, button 1019 gets its caption
    // from the solution's state, and 1136 is overwritten with the exposure control's name.
    RegisterDialogTemplate(make(DialogId::ProcessControl, "", 211, 195,
                                {{1119, K::CustomButton, "Reset All"},
                                 {1118, K::CustomButton, "Reset"},
                                 {1019, K::CustomButton, ""},
                                 {1020, K::CustomButton, "Stop"},
                                 {1021, K::Static, ""},
                                 {1023, K::Static, ""},
                                 {1022, K::Progress, ""},
                                 {-1, K::Group, "Process"},
                                 {1032, K::Static, "Initial Quality :"},
                                 {1034, K::Spinner, ""},
                                 {1033, K::Static, "Refine Iterations (All Objects) :"},
                                 {1035, K::Spinner, ""},
                                 {1038, K::Static, "Refine Iterations (Selected Objects) :"},
                                 {1039, K::Spinner, ""},
                                 {1116, K::Check, "Process Refine Iterations Stored in Objects"},
                                 {1292, K::Check, "Update Data When Required on Start"},
                                 {-1, K::Group, "Interactive Tools"},
                                 {1036, K::Static, "Indirect Light Filtering"},
                                 {1037, K::Spinner, ""},
                                 {1040, K::Static, "Direct Light Filtering"},
                                 {1041, K::Spinner, ""},
                                 {1136, K::Static, "<name here> Exposure Control:"},
                                 {1137, K::CustomButton, "Setup..."},
                                 {1117, K::Check, "Display Radiosity in Viewport"}}));
    // The labels 1174 to 1178 have ids, unlike the group titles, because MeshingDlg::Update greys
    // each of them along with its edit field and spinner. Check 1165 also governs the last three
    // controls, 1178, 1172 and 1173.
    RegisterDialogTemplate(make(DialogId::Meshing, "", 211, 211,
                                {{-1, K::Group, "Global Subdivision Settings"},
                                 {1064, K::Check, "Enabled"},
                                 {1159, K::Check, "Use Adaptive Subdivision"},
                                 {-1, K::Group, "Mesh Settings"},
                                 {1174, K::Static, "Maximum Mesh Size"},
                                 {1065, K::Edit, ""},
                                 {1066, K::Spinner, ""},
                                 {1175, K::Static, "Minimum Mesh Size"},
                                 {1160, K::Edit, ""},
                                 {1161, K::Spinner, ""},
                                 {1176, K::Static, "Contrast Threshold"},
                                 {1170, K::Edit, ""},
                                 {1171, K::Spinner, ""},
                                 {1177, K::Static, "Initial Meshing Size"},
                                 {1068, K::Edit, ""},
                                 {1069, K::Spinner, ""},
                                 {-1, K::Group, "Light Settings"},
                                 {1166, K::Check, "Shoot Direct Lights"},
                                 {1162, K::Check, "Include Point Lights in Subdivision"},
                                 {1163, K::Check, "Include Linear Lights in Subdivision"},
                                 {1164, K::Check, "Include Area Lights in Subdivision"},
                                 {1167, K::Check, "Include Skylight"},
                                 {1165, K::Check, "Include Self-Emitting Faces in Subdivision"},
                                 {1178, K::Static, "Minimum Self-Emitting Size"},
                                 {1172, K::Edit, ""},
                                 {1173, K::Spinner, ""}}));
    // The buttons 1128, 1131 and 1132 are turned into check buttons for adding, subtracting and
    // picking light, while 1129 stays a push button. The "lux" text has an id because it is
    // replaced when the lighting unit system changes; the percent sign is fixed and has none.
    RegisterDialogTemplate(make(DialogId::LightPainting, "", 211, 46,
                                {{-1, K::Static, "Intensity :"},
                                 {1127, K::Edit, ""},
                                 {1130, K::Spinner, ""},
                                 {1150, K::Static, "lux"},
                                 {-1, K::Static, "Pressure :"},
                                 {1033, K::Edit, ""},
                                 {1035, K::Spinner, ""},
                                 {-1, K::Static, "%"},
                                 {1128, K::CustomButton, "+"},
                                 {1131, K::CustomButton, "-"},
                                 {1132, K::CustomButton, "dropper"},
                                 {1129, K::CustomButton, "Clear"}}));
    // Both combo boxes, 1075 and 1076, start empty and are filled when the rollout opens. The
    // radio buttons 1131 and 1132 show one parameter with the values 1 and 0. The labels 1151 to
    // 1155 have ids so that they can be greyed with the fields they describe.
    RegisterDialogTemplate(make(DialogId::RenderMethod, "", 211, 161,
                                {{1131, K::Radio, "Re-Use Direct Illumination from Radiosity Solution"},
                                 {1132, K::Radio, "Render Direct Illumination"},
                                 {1133, K::Check, "Regather Indirect Illumination"},
                                 {1153, K::Static, "Rays per Sample :"},
                                 {1134, K::Edit, ""},
                                 {1135, K::Spinner, ""},
                                 {1154, K::Static, "Filter Radius (pixels) :"},
                                 {1037, K::Edit, ""},
                                 {1038, K::Spinner, ""},
                                 {1144, K::Check, "Clamp Values (cd/m^2) :"},
                                 {1039, K::Edit, ""},
                                 {1040, K::Spinner, ""},
                                 {1136, K::Check, "Adaptive Sampling"},
                                 {1151, K::Static, "Initial Sample Spacing:"},
                                 {1075, K::Combo, ""},
                                 {1152, K::Static, "Subdivision Contrast:"},
                                 {1041, K::Edit, ""},
                                 {1042, K::Spinner, ""},
                                 {1155, K::Static, "Subdivide Down To:"},
                                 {1076, K::Combo, ""},
                                 {1145, K::Check, "Show Samples"}}));
    // The value fields must keep the unbroken id range 1138 to 1144, since the statistics rollout
    // gives the bold font to that range in one loop. The order on screen is free: the elapsed
    // time, 1144, stands second. The captions beside the values use -1 and keep the normal font.
    RegisterDialogTemplate(make(DialogId::Statistics, "", 211, 92,
                                {{-1, K::Group, "Radiosity process"},
                                 {-1, K::Static, "Solution Quality :"},
                                 {1138, K::Static, ""},
                                 {-1, K::Static, "Elapsed Time:"},
                                 {1144, K::Static, ""},
                                 {-1, K::Static, "Refine Iterations :"},
                                 {1139, K::Static, ""},
                                 {-1, K::Group, "Scene Information"},
                                 {-1, K::Static, "Geometric Objects :"},
                                 {1140, K::Static, ""},
                                 {-1, K::Static, "Light Objects :"},
                                 {1141, K::Static, ""},
                                 {-1, K::Static, "Meshing Size :"},
                                 {1142, K::Static, ""},
                                 {-1, K::Static, "Mesh Elements :"},
                                 {1143, K::Static, ""}}));
    // This template carries its own title, as do the two after it, whereas the rollouts above
    // leave theirs empty. The unit texts 1081 to 1084 and 1089 have ids and can be addressed one
    // by one, while the percent signs cannot. The numbers 1075 and 1076 are plain texts here but
    // combo boxes in the rendering parameters rollout.
    RegisterDialogTemplate(make(DialogId::LightingAnalysis, "Lighting Analysis", 180, 220,
                                {{-1, K::Group, "Statistics"},
                                 {-1, K::Static, "Quantity:"},
                                 {1070, K::Combo, ""},
                                 {-1, K::Static, "Point:"},
                                 {1075, K::Static, ""},
                                 {1081, K::Static, "cd/m^2"},
                                 {-1, K::Static, "Point Reflectance:"},
                                 {1077, K::Static, ""},
                                 {-1, K::Static, "%"},
                                 {-1, K::Static, "Point Transmittance:"},
                                 {1086, K::Static, ""},
                                 {-1, K::Static, "%"},
                                 {-1, K::Static, "Object  Avg.:"},
                                 {1078, K::Static, ""},
                                 {1082, K::Static, "cd/m^2"},
                                 {-1, K::Static, "Object Min.:"},
                                 {1079, K::Static, ""},
                                 {1083, K::Static, "cd/m^2"},
                                 {-1, K::Static, "Object Max.:"},
                                 {1080, K::Static, ""},
                                 {1084, K::Static, "cd/m^2"},
                                 {-1, K::Static, "Scene Max.:"},
                                 {1088, K::Static, ""},
                                 {1089, K::Static, "cd/m^2"},
                                 {-1, K::Group, "Selection Information"},
                                 {-1, K::Static, "Object Name:"},
                                 {1074, K::Static, ""},
                                 {-1, K::Static, "Object Area:"},
                                 {1076, K::Static, ""},
                                 {-1, K::Static, "Point Location:"},
                                 {-1, K::Static, "X:"},
                                 {1071, K::Static, ""},
                                 {-1, K::Static, "Y:"},
                                 {1072, K::Static, ""},
                                 {-1, K::Static, "Z:"},
                                 {1073, K::Static, ""},
                                 {1067, K::Button, "Close"}}));
    // The last argument makes 1146, "Yes", the default button. The buttons use the module's own
    // ids and not the system's IDOK and IDCANCEL, so a dialog procedure has to compare against
    // 1146 and 1147.
    RegisterDialogTemplate(make(DialogId::ResetWarning, "Reset Radiosity Solution", 200, 70,
                                {{1149, K::Static, "Are you sure you wish to reset the solution?"},
                                 {1146, K::Button, "Yes"},
                                 {1147, K::Button, "No"},
                                 {1148, K::Check, "Do not ask me this again"}},
                                1146));
    // The default button is 1057, "Continue". The list 1056 starts empty and has to be filled once
    // the window exists.
    RegisterDialogTemplate(make(DialogId::MissingFiles, "Missing Bitmap/IES Files/UVW Coordinates", 260, 150,
                                {{1056, K::List, ""},
                                 {1057, K::Button, "Continue"},
                                 {1060, K::Button, "Cancel"},
                                 {1061, K::Button, "Browse"}},
                                1057));
}

} // namespace Xo
