// Nodes for the pin and connection tests: a group with a point (Location), a second point (PivotPt), a float
// (Angle), a string (Text) and a node-valued property (ActiveNode), each reporting its changes.
#pragma once

#include <vector>

#include "AppFramework/Framework/Properties/PropertyTables.h"
#include "AppFramework/Framework/SceneGraph/IPinPackage.h"
#include "AppFramework/Framework/SceneGraph/MGroup.h"
#include "Utils/Text/UniqueString.h"

namespace pintestnodes {

// Keeps a handful of property values in plain members and serves them through property lists, so
// that a pin can read and write them on a simple group. Get appends entries and returns how many
// it added; Set takes entries at the iterator, moves it past them, and calls onPropertyChanged
// once the value is stored. Properties without a branch of their own go on to MGroup, and Set has
// none for ActiveNode, so m_activeNode changes only by direct assignment. U and addPin let a test
// describe a pin with C strings.
class ValueNode : public MGroup {
public:
    explicit ValueNode(const char* name) : MGroup(name) {}

    unsigned int Get(const _data_member_info* info, IPropertyList& out, ValueAs_t as) override {
        // A point takes two entries: x under the property itself, then y under g_PropDef_Cont. Set
        // reads the pair back in the same order.
        if (info == &g_PropDef_Location || info == &g_PropDef_PivotPt) {
            const float* p = info == &g_PropDef_Location ? m_location : m_pivot;
            out.emplace_back(nullptr, info, IVariant(p[0]));
            out.emplace_back(nullptr, &g_PropDef_Cont, IVariant(p[1]));
            return 2;
        }
        if (info == &g_PropDef_LocationX || info == &g_PropDef_LocationY) {
            out.emplace_back(nullptr, info, IVariant(m_location[info == &g_PropDef_LocationX ? 0 : 1]));
            return 1;
        }
        if (info == &g_PropDef_Angle) {
            out.emplace_back(nullptr, info, m_angle);
            return 1;
        }
        if (info == &g_PropDef_Text) {
            out.emplace_back(nullptr, info, IVariant(m_text));
            return 1;
        }
        if (info == &g_PropDef_ActiveNode) {
            out.emplace_back(nullptr, info, NodeProps::NodeValue(m_activeNode));
            return 1;
        }
        return MGroup::Get(info, out, as);
    }

    unsigned int Set(std::vector<IProperty>::iterator& it, std::vector<IProperty>::iterator& end) override {
        if (it == end)
            return 0;
        const _data_member_info* info = it->info;
        // Counted before the property is known and taken back below, so entries passed on to
        // MGroup do not show in m_sets.
        ++m_sets;
        if (info == &g_PropDef_Location || info == &g_PropDef_PivotPt) {
            // With only one entry left there is no y to read: nothing is stored or reported, and
            // the iterator stays where it is.
            if (end - it < 2)
                return 0;
            float* p = info == &g_PropDef_Location ? m_location : m_pivot;
            p[0] = it->value.toFloat32();
            p[1] = (it + 1)->value.toFloat32();
            it += 2;
            // The iterator already points past the pair, so the report uses the info saved at the
            // top.
            onPropertyChanged(info);
            return 2;
        }
        if (info == &g_PropDef_LocationX || info == &g_PropDef_LocationY) {
            m_location[info == &g_PropDef_LocationX ? 0 : 1] = it->value.toFloat32();
            ++it;
            onPropertyChanged(info);
            return 1;
        }
        if (info == &g_PropDef_Angle) {
            // Kept as the variant that came in, not converted to float as the coordinates are.
            m_angle = it->value;
            ++it;
            onPropertyChanged(info);
            return 1;
        }
        if (info == &g_PropDef_Text) {
            m_text = it->value.toString();
            ++it;
            onPropertyChanged(info);
            return 1;
        }
        --m_sets;
        return MGroup::Set(it, end);
    }

    float m_location[2] = {0, 0};
    float m_pivot[2] = {0, 0};
    IVariant m_angle{0.0f};
    QXString<char> m_text;
    ISceneGNode* m_activeNode = nullptr;
    int m_sets = 0;
};

inline const QXString<char>* U(const char* text) {
    return UniqueString::Get(text);
}

// Adds a pin named `name` for `property` to `node`'s package.
inline IPin* addPin(ISceneGNode& node, const char* name, const _data_member_info* property,
                    uint32_t flags = 0, const char* childPath = nullptr, const char* forward = nullptr) {
    IPinPackage* package = node.GetPinPackage();
    package->Add(IPin(package, property, U(name), flags, childPath != nullptr ? U(childPath) : nullptr,
                      forward != nullptr ? U(forward) : nullptr));
    // Add was given a temporary, so the pin to return is looked up by name in the package.
    return package->GetPin(U(name));
}

} // namespace pintestnodes
