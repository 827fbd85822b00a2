#pragma once
// A new standard material with the host's defaults, for a material that
// needs a fresh sub-material. It deletes itself when its last reference
// goes (the references of the material that installs it).

class StdMtl;

StdMtl* NewDefaultStdMat();
