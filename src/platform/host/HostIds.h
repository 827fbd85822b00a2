#pragma once
// Identifiers of the host object model: class ids, super-class ids and
// interface ids. Plain values, comparable and usable as map keys.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

// Identifies a plug-in class: two 32-bit parts.
class Class_ID {
public:
    constexpr Class_ID() = default;
    constexpr Class_ID(std::uint32_t a, std::uint32_t b) : _a(a), _b(b) {}

    constexpr std::uint32_t PartA() const { return _a; }
    constexpr std::uint32_t PartB() const { return _b; }
    constexpr void SetPartA(std::uint32_t a) { _a = a; }
    constexpr void SetPartB(std::uint32_t b) { _b = b; }

    constexpr bool operator==(const Class_ID&) const = default;
    constexpr auto operator<=>(const Class_ID&) const = default;

private:
    std::uint32_t _a = 0xffffffffu;
    std::uint32_t _b = 0xffffffffu;
};

// Super-class id: the family a class belongs to (geometry, light, material...).
using SClass_ID = std::uint32_t;

// Identifies an interface that an object may answer: two 32-bit parts.
class Interface_ID {
public:
    constexpr Interface_ID() = default;
    constexpr Interface_ID(std::uint32_t a, std::uint32_t b) : _a(a), _b(b) {}

    constexpr std::uint32_t PartA() const { return _a; }
    constexpr std::uint32_t PartB() const { return _b; }
    constexpr void SetPartA(std::uint32_t a) { _a = a; }
    constexpr void SetPartB(std::uint32_t b) { _b = b; }

    constexpr bool operator==(const Interface_ID&) const = default;
    constexpr auto operator<=>(const Interface_ID&) const = default;

private:
    std::uint32_t _a = 0xffffffffu;
    std::uint32_t _b = 0xffffffffu;
};

// Base of every interface an object answers when asked by Interface_ID.
class BaseInterface {
public:
    virtual ~BaseInterface() = default;
    virtual Interface_ID GetID() const = 0;
};

// Super-class ids the engine tells apart.
constexpr SClass_ID NODE_SUPERCLASS_ID = 0x0001;
constexpr SClass_ID GEOMOBJECT_CLASS_ID = 0x0010;   // 16
constexpr SClass_ID LIGHT_CLASS_ID = 0x0030;        // 48
constexpr SClass_ID SHAPE_CLASS_ID = 0x0040;        // 64
constexpr SClass_ID MATERIAL_CLASS_ID = 0x0c00;
constexpr SClass_ID RADIOSITY_CLASS_ID = 0x1170;
constexpr SClass_ID OBJECT_TARGET_CLASS_ID = 0x9003; // shared target that is not a material

template <> struct std::hash<Class_ID> {
    std::size_t operator()(const Class_ID& id) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t(id.PartA()) << 32) | id.PartB());
    }
};

template <> struct std::hash<Interface_ID> {
    std::size_t operator()(const Interface_ID& id) const noexcept {
        return std::hash<std::uint64_t>{}((std::uint64_t(id.PartA()) << 32) | id.PartB());
    }
};
