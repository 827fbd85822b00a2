/*
 * Writes a mesh or a transform as the payload of the open chunk and reads it back. Saving gathers
 * the whole form in a Writer's buffer and passes it to the stream in a single Write at flush.
 * Loading pulls value after value through a Reader, which counts down the chunk's remaining bytes
 * and turns later reads into no-ops once one has failed. The loaders therefore check the result at
 * a few points only, and build into locals before touching the caller's object.
 */
#include "platform/host/HostChunkFormats.h"

#include <cstdint>
#include <vector>

#include "platform/host/Matrix3.h"
#include "platform/host/Mesh.h"

namespace {

class Writer {
public:
    explicit Writer(ISave* save) : _save(save) {}
    // Appends the bytes of v as they lie in memory, so T must be a plain value without padding.
    // The argument's type sets the width in the file, which is why counts are cast to
    // std::uint32_t.
    template <typename T> void put(const T& v) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        _bytes.insert(_bytes.end(), p, p + sizeof(T));
    }
    // An empty buffer succeeds without a call to the stream. The buffer is cleared only after a
    // successful write.
    IOResult flush() {
        if (_bytes.empty()) return IO_OK;
        ULONG moved = 0;
        const IOResult r = _save->Write(_bytes.data(), ULONG(_bytes.size()), &moved);
        if (r != IO_OK && r != IO_END) return r;
        if (r == IO_OK && moved != _bytes.size()) return IO_ERROR;
        _bytes.clear();
        return IO_OK;
    }

private:
    ISave* _save;
    std::vector<std::uint8_t> _bytes;
};

// Reads of one open chunk, with the bytes it still holds.
class Reader {
public:
    explicit Reader(ILoad* load) : _load(load), _left(load->CurChunkLength()) {}
    IOResult result() const { return _result; }
    bool ok() const { return _result == IO_OK; }
    // Whether n records of size bytes can still be there.
    bool fits(std::uint64_t n, std::uint64_t size) {
        if (!ok()) return false;
        // Dividing avoids the overflow that n * size could have: with 100 bytes left and size 12,
        // n may be at most 8. Nothing is consumed, so two checks in a row both measure against the
        // same remainder.
        if (size != 0 && n > _left / size) _result = IO_ERROR;
        return ok();
    }
    void read(void* data, std::uint64_t n) {
        if (!ok()) return;
        // Checked up front because the stream answers IO_OK for a short read at the chunk's end;
        // the second limit keeps n within the 32-bit count passed to Read.
        if (n > _left || n > 0xffffffffu) {
            _result = IO_ERROR;
            return;
        }
        ULONG moved = 0;
        const IOResult r = _load->Read(data, ULONG(n), &moved);
        if (r != IO_OK && r != IO_END) _result = r;
        else if (moved != n) _result = IO_ERROR;
        _left -= moved;
    }
    // After an earlier failure this gives zero, so loops must test ok() and not the value.
    template <typename T> T get() {
        T v{};
        read(&v, sizeof(T));
        return v;
    }
    void fail() { _result = IO_ERROR; }

private:
    ILoad* _load;
    std::uint64_t _left;
    IOResult _result = IO_OK;
};

} // namespace

// A mesh of 3 vertices and 1 face without maps takes 8 + 36 + 20 + 4 = 68 bytes.
IOResult SaveMeshChunk(ISave* save, const Mesh& mesh) {
    Writer w(save);
    w.put(std::uint32_t(mesh.verts.size()));
    w.put(std::uint32_t(mesh.faces.size()));
    for (const Point3& p : mesh.verts) w.put(p.x), w.put(p.y), w.put(p.z);
    for (const Face& f : mesh.faces) {
        w.put(f.v[0]), w.put(f.v[1]), w.put(f.v[2]);
        w.put(f.smGroup), w.put(f.flags);
    }
    const int nbMaps = mesh.getNumMaps();
    w.put(std::uint32_t(nbMaps > 0 ? nbMaps : 0));
    for (int mp = 0; mp < nbMaps; ++mp) {
        const std::uint8_t supported = mesh.mapSupport(mp) ? 1 : 0;
        w.put(supported);
        // An unsupported channel still takes its one byte, because the loader knows a channel's
        // number only by its position.
        if (!supported) continue;
        const MeshMap& map = mesh.Map(mp);
        w.put(std::uint32_t(map.tv.size()));
        w.put(std::uint32_t(map.tf.size()));
        for (const UVVert& t : map.tv) w.put(t.x), w.put(t.y), w.put(t.z);
        for (const TVFace& f : map.tf) w.put(f.t[0]), w.put(f.t[1]), w.put(f.t[2]);
    }
    return w.flush();
}

IOResult LoadMeshChunk(ILoad* load, Mesh& mesh) {
    Reader r(load);
    Mesh m;
    const std::uint32_t nbVerts = r.get<std::uint32_t>();
    const std::uint32_t nbFaces = r.get<std::uint32_t>();
    // Tested before anything is sized, so a corrupt count cannot cause a huge allocation. 12 is
    // three floats, 20 is five 32-bit values.
    if (!r.fits(nbVerts, 12) || !r.fits(nbFaces, 20)) return mesh.FreeAll(), r.result();
    m.setNumVerts(int(nbVerts));
    for (std::uint32_t i = 0; i < nbVerts && r.ok(); ++i) {
        // Declarators are evaluated left to right; as arguments of Point3 the three reads would
        // have no fixed order.
        const float x = r.get<float>(), y = r.get<float>(), z = r.get<float>();
        m.verts[i] = Point3(x, y, z);
    }
    m.setNumFaces(int(nbFaces));
    for (std::uint32_t i = 0; i < nbFaces && r.ok(); ++i) {
        Face& f = m.faces[i];
        for (int k = 0; k < 3; ++k) {
            f.v[k] = r.get<std::uint32_t>();
            // With no vertices every index fails, so faces cannot exist without them.
            if (f.v[k] >= nbVerts) r.fail();
        }
        f.smGroup = r.get<std::uint32_t>();
        f.flags = r.get<std::uint32_t>();
    }
    const std::uint32_t nbMaps = r.get<std::uint32_t>();
    // Each channel takes at least its one supported byte, hence size 1.
    if (r.fits(nbMaps, 1) && nbMaps > std::uint32_t(MAX_MESHMAPS)) r.fail();
    if (r.ok()) m.setNumMaps(int(nbMaps));
    for (std::uint32_t mp = 0; mp < nbMaps && r.ok(); ++mp) {
        if (!r.get<std::uint8_t>()) continue;
        const std::uint32_t nbTv = r.get<std::uint32_t>();
        const std::uint32_t nbTf = r.get<std::uint32_t>();
        if (!r.fits(nbTv, 12) || !r.fits(nbTf, 12)) break;
        // Map faces run parallel to the mesh faces, one for one.
        if (nbTf != nbFaces) {
            r.fail();
            break;
        }
        m.setMapSupport(int(mp), true);
        m.setNumMapVerts(int(mp), int(nbTv));
        m.setNumMapFaces(int(mp), int(nbTf));
        MeshMap& map = m.Map(int(mp));
        for (std::uint32_t i = 0; i < nbTv && r.ok(); ++i) {
            const float x = r.get<float>(), y = r.get<float>(), z = r.get<float>();
            map.tv[i] = UVVert(x, y, z);
        }
        for (std::uint32_t i = 0; i < nbTf && r.ok(); ++i)
            for (int k = 0; k < 3; ++k) {
                map.tf[i].t[k] = r.get<std::uint32_t>();
                if (map.tf[i].t[k] >= nbTv) r.fail();
            }
    }
    // Every break and failed loop above ends here, so a half-filled m never reaches the caller.
    if (!r.ok()) {
        mesh.FreeAll();
        return r.result();
    }
    mesh = std::move(m);
    return IO_OK;
}

IOResult SaveMatrix3Chunk(ISave* save, const Matrix3& tm) {
    Writer w(save);
    for (int i = 0; i < 4; ++i) {
        const Point3& row = tm.GetRow(i);
        w.put(row.x), w.put(row.y), w.put(row.z);
    }
    return w.flush();
}

IOResult LoadMatrix3Chunk(ILoad* load, Matrix3& tm) {
    Reader r(load);
    Point3 rows[4];
    for (Point3& row : rows) {
        row.x = r.get<float>();
        row.y = r.get<float>();
        row.z = r.get<float>();
    }
    // The rows are set only once all twelve floats have arrived, which keeps tm unchanged on
    // failure.
    if (!r.ok()) return r.result();
    for (int i = 0; i < 4; ++i) tm.SetRow(i, rows[i]);
    return IO_OK;
}
