// The legacy engine document: defaults, the streamed records, its errors,
// and the document arriving compressed through the inflating stream buffer.
#include <zlib.h>

#include <istream>
#include <sstream>
#include <string>

#include "PersistenceFixtures.h"
#include "dll/tov/core/radiosity/scene/SdEx.h"
#include "dll/tov/support/QORIStreamBuf.h"
#include "resmgt/XmlError.h"
#include "support/FuzzSeeds.h"

using namespace PersistenceTest;

namespace {

// Holds a valid document in pieces, so a test can replace one piece and leave the others correct.
// Several tests find and replace exact text inside these defaults, such as the ten characters of
// the first seed; a changed default makes that search fail and the replacement throw.
struct Doc {
    // The attribute order in the second patch matters, because attributes act as they are read:
    // its "f3" comes before "f1". Both patches also carry an "o2" that is no number, which the
    // reader must let pass.
    std::string patches = "<patches nb=\"2\">"
                          "<patch f1=\"1 2 3\" f2=\"4 5 6\" f3=\"7 8 9\" o1=\"0.5 0.5 0.5\" o2=\"x\" r=\"11\"/>"
                          "<patch r=\"22\" o2=\"\" f3=\"9 9 9\" f1=\"1 1 1\" f2=\"2 2 2\"/>"
                          "</patches>";
    std::string sources = "<sources nb=\"1\"><source r=\"5\"/></sources>";
    std::string steps = "<nb_incremental_steps v=\"3\"/>";
    std::string state = "<state v=\"4\"/>";
    std::string extra;
    std::string root = "tov_engine";
    // Two objects whose first patches are 0 and 1, so each has a single patch.
    std::string base = "<tables nbPatches=\"2\" nbObjects=\"2\"> 0 1 </tables>";
    // The reader expects exactly these four children; the error table drops one and adds a fifth
    // to show that both are refused.
    std::string rayCalc = "<prob_rng seed1=\"12\" seed2=\"34\"/><cum_flux_factor value=\"1 2 3\"/>"
                          "<prob_rnd value=\"0.75\"/><total_nb_rays value=\"1000\"/>";
    // The three totals differ so that a mix-up of components would show. The middle one, component
    // 1, is the one used to derive gathering credits.
    std::string raysShot = "<total_nb_rays_shot v0=\"10\" v1=\"20\" v2=\"30\"/>";

    // The root name goes into both the opening and the closing tag, so a wrong root still gives
    // well-formed text and reaches the engine's own check. The text in "extra" comes last, after
    // the patches, and is empty by default.
    std::string text() const {
        return "<" + root + ">"
               "<base_engine>" + base + "</base_engine>"
               "<total_flux_out v=\"1.5 2.5 3.5\"/>"
               "<ray_calc_builder>" + rayCalc + "</ray_calc_builder>" + raysShot +
               "<fractional_unshot_flux_threshold v=\"0.01\"/>"
               "<nb_rays_per_first_incremental_step v=\"100\"/>"
               "<max_nb_rays_per_incremental_step v=\"200\"/>"
               "<nb_rays_per_refinement_step v=\"300\"/>" +
               steps + "<nb_refinement_steps v=\"2\"/><nb_rays_per_patch_per_gather v=\"7\"/>" + state + sources +
               patches + extra + "</" + root + ">";
    }
};

Xo::Engine& imp(Xo::RCShdPtr<Xo::TovEngine>& e) { return Xo::tovEngineImp(*e); }

// Reads into a new engine without merging. Exceptions pass through to the caller, which is how
// failureOf gets to see them.
Xo::RCShdPtr<Xo::TovEngine> readDoc(const std::string& text) {
    Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
    std::istringstream in(text);
    engine->readXml(in, false);
    return engine;
}

// Tells apart who refused the document: the engine's reader (Xml), a failed assertion, or the
// parser below, which reports text that is not well formed or exceeds its limits.
enum class Failure { None, Xml, Assertion, Parser };

// Turns the outcome of a read into a value that a table can compare. The line is stored only for
// the first two kinds; on Parser and None the caller's variable keeps what it held. It is the
// number carried by the exception and not a position in the document, whose default text is a
// single line.
Failure failureOf(const std::string& text, int* line = nullptr) {
    try {
        readDoc(text);
    } catch (const Xo::SdEx::ExXmlError& e) {
        if (line) *line = e.getLine();
        return Failure::Xml;
    } catch (const Xo::Assertions::ExAssertionFailed& e) {
        if (line) *line = e.getLine();
        return Failure::Assertion;
    } catch (const Xo::XmlEx::ExXmlError&) {
        return Failure::Parser;
    }
    return Failure::None;
}

std::vector<std::uint8_t> compressed(const std::string& text) {
    // compressBound gives the largest size the result can take. compress then overwrites the
    // variable with the real size, and the vector is cut to it, so that no unused bytes end up in
    // the chunk.
    uLongf size = compressBound(uLong(text.size()));
    std::vector<std::uint8_t> out(size);
    EXPECT_EQ(compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size())), Z_OK);
    out.resize(size);
    return out;
}

// A legacy chunk holding the bytes, opened for reading.
std::vector<std::uint8_t> legacyChunk(const std::vector<std::uint8_t>& payload) {
    Writer w;
    w.begin(0xD4FF).bytes(payload.data(), payload.size()).end();
    return w.data();
}

} // namespace

TEST(EngineXml, ReadsTheDocumentWithItsDefaults) {
    Xo::RCShdPtr<Xo::TovEngine> engine = readDoc(Doc().text());
    Xo::Engine& e = imp(engine);
    EXPECT_EQ(e.getState(), Xo::TovEngine::REGULAR);
    // The default document has neither an illumination component nor a permutation of the primes,
    // so these three checks fix the defaults: component 1, permutation 0 and the primes in
    // ascending order.
    EXPECT_EQ(e.getIllumComp(), 1);  // no "illumComp"
    EXPECT_EQ(e.getPrimesPermutation(), 0u);
    EXPECT_EQ(e.getPrimes(), (std::array<std::uint32_t, 6>{2, 3, 5, 7, 11, 13}));
    EXPECT_EQ(e.getTotalFluxOut(), Spectrum(1.5f, 2.5f, 3.5f));
    EXPECT_EQ(e.getTotalNbRaysShot(1), 20.0);
    EXPECT_EQ(e.getNbRaysPerFirstIncrementalStep(), 100u);
    EXPECT_EQ(e.getMaxNbRaysPerIncrementalStep(), 200u);
    EXPECT_EQ(e.getNbRaysPerRefinementStep(), 300u);
    EXPECT_EQ(e.getNbIncrementalSteps(), 3u);
    EXPECT_EQ(e.getNbRefinementSteps(), 2u);
    EXPECT_EQ(e.getNbRaysPerPatchPerGather(), 7u);
    EXPECT_FLOAT_EQ(e.getFractionalUnshotFluxThreshold(), 0.01f);
    EXPECT_EQ(e.getRayCalc().getRng().getSeed1(), 12u);
    EXPECT_EQ(e.getRayCalc().getRng().getSeed2(), 34u);
    EXPECT_EQ(e.getRayCalc().getCumFluxFactor(), Spectrum(1, 2, 3));
    EXPECT_EQ(e.getRayCalc().getTotalNbRays(), 1000u);
    EXPECT_EQ(e.getNbPatches(), 2u);
    EXPECT_EQ(e.getFirstPatchTable(), (std::vector<std::uint32_t>{0, 1}));

    ASSERT_EQ(e.getNbPatchRecords(), 2u);
    EXPECT_EQ(e.getPatch(0).flux1, Spectrum(1, 2, 3));
    EXPECT_EQ(e.getPatch(0).flux2, Spectrum(4, 5, 6));
    EXPECT_EQ(e.getPatch(0).flux3, Spectrum(7, 8, 9));
    EXPECT_EQ(e.getPatch(0).radiosity, Spectrum(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(e.getPatch(0).sampleIndex, 11u);
    // "f1" clears "f3": written after it, "f3" is lost.
    EXPECT_EQ(e.getPatch(1).flux3, Spectrum());
    // The sample index was read before "f1" and survives, so "f1" clears the third flux and not
    // the whole record.
    EXPECT_EQ(e.getPatch(1).sampleIndex, 22u);
    ASSERT_EQ(e.getNbSources(), 1u);
    EXPECT_EQ(e.getSource(0).sampleIndex, 5u);

    Doc d;
    // Both optional elements are now present. Permutation 1 exchanges the last two primes, 11 and
    // 13.
    d.extra = "<primes_permutation v=\"1\"/><illumComp v=\"2\"/>";
    Xo::RCShdPtr<Xo::TovEngine> other = readDoc(d.text());
    EXPECT_EQ(imp(other).getIllumComp(), 2);
    EXPECT_EQ(imp(other).getPrimes(), (std::array<std::uint32_t, 6>{2, 3, 5, 7, 13, 11}));

    // Laid out over indented lines, as a writer of the document would, it
    // reads the same.
    std::string pretty = Doc().text();
    // Puts a line break and four blanks between adjacent tags. The inserted text contains no "><"
    // itself, so the search moves on and ends. The reader then meets blank text between elements,
    // which it must skip, unlike real text inside a patch.
    for (std::size_t at = pretty.find("><"); at != std::string::npos; at = pretty.find("><", at + 1))
        pretty.replace(at, 2, ">\n    <");
    Xo::RCShdPtr<Xo::TovEngine> laidOut = readDoc(pretty);
    Xo::Engine& l = imp(laidOut);
    EXPECT_EQ(l.getFirstPatchTable(), e.getFirstPatchTable());
    EXPECT_EQ(l.getRayCalc().getTotalNbRays(), 1000u);
    ASSERT_EQ(l.getNbPatchRecords(), 2u);
    EXPECT_EQ(l.getPatch(1).flux1, e.getPatch(1).flux1);
    ASSERT_EQ(l.getNbSources(), 1u);
    EXPECT_EQ(l.getSource(0).sampleIndex, 5u);
}

// A document merged into a REGULAR engine: each accumulator becomes the
// ray-count weighted mean of the two solutions, the ray totals and the
// refinement steps add up, and the rest of the engine stays as it was.
TEST(EngineXml, MergeBlendsTheSolutionsByRayCounts) {
    // The last argument is 0 for the plain text and 1 for the compressed form of the same
    // document.
    XoTestSeeds::writeFuzzSeed("fuzz_engine_xml", "document", Doc().text(), 0);
    const std::vector<std::uint8_t> packed = compressed(Doc().text());
    XoTestSeeds::writeFuzzSeed("fuzz_engine_xml", "document-compressed", packed, 1);
    Xo::RCShdPtr<Xo::TovEngine> engine = readDoc(Doc().text());
    Xo::Engine& e = imp(engine);
    ASSERT_EQ(e.getState(), Xo::TovEngine::REGULAR);
    Doc other;  // same ray totals: both solutions weigh 0.5
    // The sample index 99 must not replace the engine's 11, and the unknown attribute "q" is
    // tolerated while merging. The second patch again has its "f3" before "f1".
    other.patches = "<patches nb=\"2\"><patch f1=\"3 4 5\" f2=\"6 7 8\" f3=\"1 1 1\" r=\"99\" q=\"1\"/>"
                    "<patch f3=\"2 2 2\" f1=\"1 1 1\"/></patches>";
    other.sources = "<sources nb=\"1\"><source r=\"77\"/></sources>";
    // The different seed and the different step count below show that the engine keeps its own
    // values: they would read 55 and 40 if the document's were taken.
    other.rayCalc.replace(other.rayCalc.find("seed1=\"12\""), 10, "seed1=\"55\"");
    other.steps = "<nb_incremental_steps v=\"40\"/>";
    std::istringstream in(other.text());
    engine->readXml(in, true);

    EXPECT_TRUE(e.isMergingLoad());
    // Each engine value is weighed by 0.5 and so is the document's: (1 + 3) / 2 = 2 for the first
    // channel here, and (4 + 6) / 2 = 5 for the second flux.
    EXPECT_EQ(e.getPatch(0).flux1, Spectrum(2, 3, 4));
    EXPECT_EQ(e.getPatch(0).flux2, Spectrum(5, 6, 7));
    // The engine held 7 8 9 here. Reading "f1" set that to zero, so only the document's half
    // remains: 1 * 0.5.
    EXPECT_EQ(e.getPatch(0).flux3, Spectrum(0.5f, 0.5f, 0.5f));  // "f1" cleared it first
    EXPECT_EQ(e.getPatch(1).flux1, Spectrum(1, 1, 1));
    EXPECT_EQ(e.getPatch(1).flux3, Spectrum());  // "f1" after "f3" clears it
    EXPECT_EQ(e.getPatch(0).sampleIndex, 11u);
    EXPECT_EQ(e.getSource(0).sampleIndex, 5u);
    EXPECT_EQ(e.getTotalNbRaysShot(0), 20.0);
    EXPECT_EQ(e.getTotalNbRaysShot(2), 60.0);
    // The two counts of 2 are added, and the merge itself counts as one more step.
    EXPECT_EQ(e.getNbRefinementSteps(), 2u + 2u + 1u);
    EXPECT_EQ(e.getNbIncrementalSteps(), 3u);
    EXPECT_EQ(e.getRayCalc().getRng().getSeed1(), 12u);
    EXPECT_EQ(e.getState(), Xo::TovEngine::REGULAR);

    // Only a RESET or REGULAR solution merges.
    Doc incremental;
    // State 3 is INCREMENTAL. The engine being merged into is still REGULAR, so the refusal can
    // only come from the state in the document.
    incremental.state = "<state v=\"3\"/>";
    std::istringstream bad(incremental.text());
    try {
        engine->readXml(bad, true);
        ADD_FAILURE() << "merged an INCREMENTAL solution";
    } catch (const Xo::SdEx::ExXmlError& x) {
        EXPECT_EQ(x.getLine(), 4278);
    }

    // An out-of-range component is refused before it is stored.
    Doc badComponent;
    badComponent.extra = "<illumComp v=\"5\"/>";
    std::istringstream component(badComponent.text());
    EXPECT_THROW(engine->readXml(component, true), Xo::SdEx::ExXmlError);
    // Still the default, although the document said 5: the range check has to come before the
    // assignment, since a merge works on an engine that stays in use.
    EXPECT_EQ(e.getIllumComp(), 1);

    // Asked of an engine that is not REGULAR, a merge replaces (and an
    // unknown patch attribute is an error again).
    Xo::RCShdPtr<Xo::TovEngine> fresh = Xo::TovEngine::create();
    std::istringstream unknown(other.text());
    EXPECT_THROW(fresh->readXml(unknown, true), Xo::SdEx::ExXmlError);
    // Removes the blank and the attribute, six characters, so that the same document can be read
    // as a replacement.
    other.patches.erase(other.patches.find(" q=\"1\""), 6);
    // A new engine again, because the refused read may have left the previous one partly filled.
    fresh = Xo::TovEngine::create();
    std::istringstream again(other.text());
    fresh->readXml(again, true);
    EXPECT_FALSE(imp(fresh).isMergingLoad());
    // The values are exactly those of the document, with no averaging, and its sample index and
    // seed are taken as well.
    EXPECT_EQ(imp(fresh).getPatch(0).flux1, Spectrum(3, 4, 5));
    EXPECT_EQ(imp(fresh).getPatch(0).sampleIndex, 99u);
    EXPECT_EQ(imp(fresh).getRayCalc().getRng().getSeed1(), 55u);
}

// The document carries no gathering credits either: a gathering engine
// read from it and bound to its scene gives each patch its area's share of
// the component-1 rays, so the next gather blends instead of replacing.
TEST(EngineXml, GatheringEngineDerivesItsCreditsWhenAttached) {
    EngineScene maker;
    std::vector<Quad> small, large;
    // The first panel measures 1 by 1 and the second 3 by 1, so the areas are 1 and 3 of a total
    // of 4. Each is one undivided patch, to match the two objects with one patch each in the
    // default document.
    addPanel(small, P3(0, 0, 0), P3(1, 0, 0), P3(1, 1, 0), P3(0, 1, 0), 1);
    addPanel(large, P3(2, 0, 0), P3(5, 0, 0), P3(5, 1, 0), P3(2, 1, 0), 1);
    maker.addObject(small, Spectrum(0.5f, 0.5f, 0.5f));
    maker.addObject(large, Spectrum(0.5f, 0.5f, 0.5f));
    const Xo::RCShdPtr<Xo::SdScene> scene = maker.finish();
    Doc d;
    // State 5 is GATHERING, the state in which the credits matter.
    d.state = "<state v=\"5\"/>";
    d.raysShot = "<total_nb_rays_shot v0=\"10\" v1=\"40\" v2=\"30\"/>";
    Xo::RCShdPtr<Xo::TovEngine> engine = readDoc(d.text());
    Xo::SdGridIntersectorFactory factory;
    // The areas are known only once the scene is bound, so the credits can be checked after this
    // call but not right after reading.
    ASSERT_TRUE(engine->attachScene(scene, nullptr, factory, nullptr));
    ASSERT_EQ(imp(engine).getState(), Xo::TovEngine::GATHERING);
    // A quarter of the 40 rays of component 1 goes to the small patch and three quarters to the
    // large one. Using another component's total, 10 or 30, would give other numbers.
    EXPECT_FLOAT_EQ(imp(engine).getPatch(0).gatherSamples, 10.0f);
    EXPECT_FLOAT_EQ(imp(engine).getPatch(1).gatherSamples, 30.0f);
}

// The count is read as a signed 32-bit number and a negative one becomes 0. 4294967295 has the bit
// pattern of -1 and 2147483648 that of the smallest negative number, so both give 0, while
// 2147483647 is the largest count kept. A leading blank is accepted.
TEST(EngineXml, NegativeIncrementalStepCountReadsAsZero) {
    struct Case {
        const char* value;
        std::uint32_t steps;
    } cases[] = {{"-1", 0}, {"4294967295", 0}, {"2147483648", 0}, {"2147483647", 2147483647u}, {" 5", 5}};
    for (const Case& c : cases) {
        Doc d;
        d.steps = std::string("<nb_incremental_steps v=\"") + c.value + "\"/>";
        Xo::RCShdPtr<Xo::TovEngine> engine = readDoc(d.text());
        EXPECT_EQ(engine->getNbIncrementalSteps(), c.steps) << c.value;
    }
}

// Every row starts from the valid default document and spoils one piece of it. The declared patch
// count is enforced in both directions: with "nb" 1 the second patch is refused when it arrives,
// and with 12 the shortage can be noticed only after the last patch, hence the two different
// numbers.
TEST(EngineXml, ErrorTable) {
    struct Case {
        const char* name;
        // Works on a fresh Doc for each row, so no edit can leak into the next one.
        std::function<void(Doc&)> edit;
        Failure failure;
        int line;  // 0: any
    } cases[] = {
        {"unknown patch attribute", [](Doc& d) { d.patches = "<patches nb=\"1\"><patch q=\"1\"/></patches>"; },
         Failure::Xml, 4832},
        {"rays shot with a closing tag",
         [](Doc& d) { d.extra = "<total_nb_rays_shot v0=\"1\"></total_nb_rays_shot>"; }, Failure::Xml, 4691},
        {"patch with content",
         [](Doc& d) { d.patches = "<patches nb=\"1\"><patch r=\"1\"><x/></patch></patches>"; }, Failure::Xml, 4595},
        {"patch with text", [](Doc& d) { d.patches = "<patches nb=\"1\"><patch r=\"1\">t</patch></patches>"; },
         Failure::Xml, 4691},
        {"empty patches", [](Doc& d) { d.patches = "<patches nb=\"0\"/>"; }, Failure::Xml, 4648},
        {"foreign element in sources", [](Doc& d) { d.sources = "<sources nb=\"1\"><light/></sources>"; },
         Failure::Xml, 4595},
        {"more patches than declared",
         [](Doc& d) { d.patches = "<patches nb=\"1\"><patch r=\"1\"/><patch r=\"2\"/></patches>"; }, Failure::Xml,
         4832},
        {"fewer patches than declared",
         [](Doc& d) { d.patches = "<patches nb=\"12\"><patch r=\"1\"/><patch r=\"2\"/></patches>"; },
         Failure::Xml, 4071},
        {"unparsable count", [](Doc& d) { d.patches = "<patches nb=\"many\"/>"; }, Failure::Xml, 4832},
        {"unparsable flux", [](Doc& d) { d.patches = "<patches nb=\"1\"><patch f1=\"a b c\"/></patches>"; },
         Failure::Xml, 4832},
        {"unparsable step count", [](Doc& d) { d.steps = "<nb_incremental_steps v=\"three\"/>"; }, Failure::Xml, 0},
        {"empty state", [](Doc& d) { d.state = "<state v=\"\"/>"; }, Failure::Xml, 4217},
        {"missing state", [](Doc& d) { d.state = ""; }, Failure::Xml, 4215},
        {"state out of range", [](Doc& d) { d.state = "<state v=\"9\"/>"; }, Failure::Xml, 0},
        {"component out of range", [](Doc& d) { d.extra = "<illumComp v=\"3\"/>"; }, Failure::Xml, 0},
        {"two permutations", [](Doc& d) { d.extra = "<primes_permutation v=\"1\"/><primes_permutation v=\"2\"/>"; },
         Failure::Xml, 4200},
        {"wrong root", [](Doc& d) { d.root = "engine"; }, Failure::Xml, 4074},
        {"malformed text", [](Doc& d) { d.extra = "<unclosed>"; }, Failure::Parser, 0},
        {"unparsable source index", [](Doc& d) { d.sources = "<sources nb=\"1\"><source r=\"x\"/></sources>"; },
         Failure::Xml, 4832},
        {"unparsable rays shot", [](Doc& d) { d.raysShot = "<total_nb_rays_shot v0=\"ten\"/>"; }, Failure::Xml,
         4832},
        {"unknown rays shot attribute", [](Doc& d) { d.raysShot = "<total_nb_rays_shot v3=\"1\"/>"; }, Failure::Xml,
         4832},
        {"unparsable patch count of the base", [](Doc& d) { d.base = "<tables nbPatches=\"n\" nbObjects=\"0\"/>"; },
         Failure::Xml, 0},
        {"base without object count", [](Doc& d) { d.base = "<tables nbPatches=\"2\"/>"; }, Failure::Xml, 0},
        {"unparsable first patch", [](Doc& d) { d.base = "<tables nbPatches=\"2\" nbObjects=\"2\"> 0 q </tables>"; },
         Failure::Xml, 0},
        {"unparsable seed",
         [](Doc& d) { d.rayCalc.replace(d.rayCalc.find("seed1=\"12\""), 10, "seed1=\"zz\""); }, Failure::Xml, 0},
        {"missing seed", [](Doc& d) { d.rayCalc.replace(d.rayCalc.find(" seed2=\"34\""), 11, ""); }, Failure::Xml, 0},
        {"unparsable offset",
         [](Doc& d) { d.rayCalc.replace(d.rayCalc.find("0.75"), 4, "half"); }, Failure::Xml, 0},
        {"unparsable flux factor",
         [](Doc& d) { d.rayCalc.replace(d.rayCalc.find("1 2 3"), 5, "1 2"); }, Failure::Xml, 0},
        {"base with two children", [](Doc& d) { d.base += d.base; }, Failure::Xml, 0},
        {"base shorter than its count",
         [](Doc& d) { d.base = "<tables nbPatches=\"2\" nbObjects=\"3\"> 0 1 </tables>"; }, Failure::Xml, 0},
        {"ray calculator without its budget",
         [](Doc& d) { d.rayCalc.erase(d.rayCalc.find("<total_nb_rays "), std::string::npos); }, Failure::Xml, 0},
        {"ray calculator with a fifth child", [](Doc& d) { d.rayCalc += "<prob_rnd value=\"0.5\"/>"; }, Failure::Xml,
         0},
    };
    for (const Case& c : cases) {
        Doc d;
        c.edit(d);
        if (std::string(c.name) == "negative radiosity")
            XoTestSeeds::writeFuzzRegression("fuzz_engine_xml", "negative-radiosity", compressed(d.text()), 1);
        // Starts at -1 so that a row expecting a number also fails if the exception never supplied
        // one.
        int line = -1;
        EXPECT_EQ(failureOf(d.text(), &line), c.failure) << c.name;
        if (c.line != 0) {
            EXPECT_EQ(line, c.line) << c.name;
        }
    }
}

TEST(EngineXml, CompressedDocumentThroughTheStreamBuffer) {
    const std::vector<std::uint8_t> bytes = legacyChunk(compressed(Doc().text()));
    ChunkLoader loader(bytes);
    // The stream buffer reads the payload of the current chunk, so the chunk must be open before
    // the buffer is used.
    ASSERT_EQ(loader.OpenChunk(), IO_OK);
    Xo::QORIStreamBuf buffer(&loader);
    std::istream in(&buffer);
    Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
    engine->readXml(in, false);
    EXPECT_FALSE(buffer.hasFailed());
    // The compressed data was read to its proper end and not just as far as the closing tag.
    EXPECT_TRUE(buffer.isFinished());
    EXPECT_EQ(imp(engine).getNbPatchRecords(), 2u);
    EXPECT_EQ(imp(engine).getPatch(0).sampleIndex, 11u);
}

// A document much larger than the 16 KB buffers inflates whole; cut or
// corrupt data, and data beyond the size bound, end in the hard failure.
TEST(EngineXml, StreamBufferFailuresAreHard) {
    std::string big;
    // Gives 208,890 bytes, nearly thirteen times the 16 KB buffer, so the output has to be
    // refilled many times without losing or repeating anything at the seams.
    for (int i = 0; i < 20000; ++i) big += "line " + std::to_string(i) + "\n";
    const std::vector<std::uint8_t> z = compressed(big);

    auto inflate = [](const std::vector<std::uint8_t>& payload, std::uint64_t bound, bool& failed) {
        const std::vector<std::uint8_t> bytes = legacyChunk(payload);
        ChunkLoader loader(bytes);
        EXPECT_EQ(loader.OpenChunk(), IO_OK);
        Xo::QORIStreamBuf buffer(&loader, bound);
        std::istream in(&buffer);
        // Reading through the iterators ends in the same way at the true end and after a failure,
        // so the text alone can't tell them apart. The flag is therefore taken from the buffer
        // before it goes out of scope.
        std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        failed = buffer.hasFailed();
        return out;
    };
    // Starts as true, so the first check for false shows that the lambda really set it.
    bool failed = true;
    EXPECT_EQ(inflate(z, Xo::QORIStreamBuf::kDefaultMaxInflated, failed), big);
    EXPECT_FALSE(failed);

    // Half of the data is valid but lacks the end of the zlib stream, which must not pass for a
    // normal end.
    std::vector<std::uint8_t> cut(z.begin(), z.begin() + std::ptrdiff_t(z.size() / 2));
    inflate(cut, Xo::QORIStreamBuf::kDefaultMaxInflated, failed);
    EXPECT_TRUE(failed);

    std::vector<std::uint8_t> corrupt = z;
    // Starts at byte 10 and so leaves the two-byte zlib header alone; the failure comes from the
    // data itself. XOR with a value other than zero changes each byte it touches.
    for (std::size_t i = 10; i < corrupt.size(); i += 7) corrupt[i] ^= 0x5A;
    inflate(corrupt, Xo::QORIStreamBuf::kDefaultMaxInflated, failed);
    EXPECT_TRUE(failed);

    const std::string head = inflate(z, 1000, failed);
    EXPECT_TRUE(failed);
    // The bound works by whole buffers, so more than the 1000 bytes allowed may come out, but no
    // more than one buffer.
    EXPECT_LE(head.size(), Xo::QORIStreamBuf::kBufferSize);

    // An empty chunk has no zlib header at all and counts as a failure, not as an empty document.
    inflate({}, Xo::QORIStreamBuf::kDefaultMaxInflated, failed);
    EXPECT_TRUE(failed);
}

// A failing host read also puts the buffer in its hard failure.
TEST(EngineXml, HostReadFailureIsHard) {
    const std::vector<std::uint8_t> bytes = legacyChunk(compressed(Doc().text()));
    ChunkLoader loader(bytes);
    ASSERT_EQ(loader.OpenChunk(), IO_OK);
    // Set after the chunk was opened and before the buffer exists, so the first read of compressed
    // data is the one that fails.
    loader.injectFault({ChunkStreamOp::Transfer, 1, IO_ERROR, 0});
    Xo::QORIStreamBuf buffer(&loader);
    std::istream in(&buffer);
    Xo::RCShdPtr<Xo::TovEngine> engine = Xo::TovEngine::create();
    // The kind of exception is left open: the parser simply finds no document. The flag below is
    // what tells a failed read from a bad document.
    EXPECT_ANY_THROW(engine->readXml(in, false));
    EXPECT_TRUE(buffer.hasFailed());
}

// A legacy chunk cut anywhere never crashes the reader: the document is
// refused, or the stream buffer ends in its hard failure, which the loader
// turns into a failed load.
TEST(EngineXml, TruncatedCompressedDocumentFailsCleanly) {
    const std::vector<std::uint8_t> z = compressed(Doc().text());
    for (std::size_t n = 0; n < z.size(); ++n) {
        const std::vector<std::uint8_t> bytes =
            legacyChunk(std::vector<std::uint8_t>(z.begin(), z.begin() + std::ptrdiff_t(n)));
        ChunkLoader loader(bytes);
        ASSERT_EQ(loader.OpenChunk(), IO_OK);
        Xo::QORIStreamBuf buffer(&loader);
        std::istream in(&buffer);
        bool refused = false;
        try {
            Xo::TovEngine::create()->readXml(in, false);
        } catch (const std::exception&) {
            refused = true;
        }
        in.clear();
        // Drains what the parser left. It may stop at the closing tag, before the buffer has met
        // the end of the data, so a cut within the checksum that ends a zlib stream might show
        // only here. Without this step such a cut could look like a good read.
        std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Either sign is enough, because an early cut spoils the document while a late one may
        // leave its text complete.
        EXPECT_TRUE(refused || buffer.hasFailed()) << "cut at " << n << " of " << z.size();
    }
}

// The document tree is bounded: a few kilobytes of compressed elements that
// the engine does not stream used to inflate into gigabytes of tree. Beyond
// the bound the parse stops with the parser's XML error.
TEST(EngineXml, ElementsKeptInTheTreeAreBounded) {
    std::string text;
    text.reserve(6u << 20);
    text += "<tov_engine>";
    // Ten elements more than 2 to the power of 20, about 4 MB of text, which is enough to pass the
    // bound on the tree.
    for (int i = 0; i < (1 << 20) + 10; ++i) text += "<a/>";
    text += "</tov_engine>";
    const std::vector<std::uint8_t> bomb = compressed(text);
    EXPECT_LT(bomb.size(), 40000u);
    XoTestSeeds::writeFuzzRegression("fuzz_engine_xml", "element-bomb", bomb, 1);
    // Uses the plain text, so the size bound of the stream buffer plays no part and the limit on
    // the tree has to stop the parse by itself.
    EXPECT_EQ(failureOf(text), Failure::Parser);
}
