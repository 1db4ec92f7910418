/*
 * Reads and writes the metafile tags of a Tau world, its bodies and its constraints.
 * Tau::FromMetaTag walks the root's children, takes the solver settings, and builds one constraint
 * for each kind tag it knows. That constraint reads its own node through ReadKind: its kind's keys
 * through a lambda, and the shared part through ReadCommon. It is then added to the world and,
 * when given, to a scene group. Bodies are named in files by UID: ResolveBody turns a UID, or an
 * index into a remap table, into a body through the scene, and writing stores GetBodyUid. Number
 * checks go through TauValues, so a bad value logs a line and the previous value stays.
 */
#include "framework/metafile/zMetaTag.h"
#include "framework/system/zLogStream.h"
#include "physic/dynamics/Tau.h"
#include "physic/dynamics/TauConstraint.h"
#include "physic/dynamics/TauItem.h"
#include "physic/dynamics/TauSceneServices.h"
#include "physic/dynamics/TauValues.h"

#include <cfloat>

#include <new>

namespace {

const zVector Zero{0.0f, 0.0f, 0.0f, 1.0f};

// Integers come only from integer tags.
int32_t ReadInteger(const zMetaTag* tag)
{
    // A float tag gives NoInteger rather than a truncated value.
    return tag->GetType() == zMetaTag::TypeInteger ? tag->GetInteger() : zMetaTag::NoInteger;
}

void AddTag(zMetaTag* parent, zMetaTag* child)
{
    // On a refusal the tag is deleted here, so nothing leaks. Otherwise the parent keeps it. A
    // null child, from a failed AsMetaTag, is skipped.
    if (child != nullptr && parent->AddChild(child) == nullptr)
        delete child;
}

// A count from the file, or the old one when it is not a sensible count.
void ReadIterations(const zMetaTag* tag, uint32_t& out)
{
    const int32_t value = ReadInteger(tag);
    // On refusal out is left unchanged, and the line shows the count kept.
    if (!Tau::IsIterationCount(value)) {
        LogWarning("Tau::FromMetaTag") << "Invalid iteration count in <" << tag->GetName().Get() << ">, "
                                       << out << " kept.\n";
        return;
    }
    out = static_cast<uint32_t>(value);
}

// The body of the item a file UID names; an index outside the remap table,
// or a value that is not an integer while a table is given, names no body.
TauItem* ResolveBody(TauSceneServices* scene, const zMetaTag* tag, const TauUidRemap* remap)
{
    // Without the scene no UID can name a body, so every Anchor and Target read without one is
    // null.
    if (scene == nullptr)
        return nullptr;
    const int32_t value = ReadInteger(tag);
    int32_t uid = value;
    if (remap != nullptr) {
        // With a table, the file value is an index: with count 3, value 2 names entries[2], while
        // 3, -1 or a float tag name no body. Without a table, the value is passed as the UID
        // itself, NoInteger included.
        if (tag->GetType() != zMetaTag::TypeInteger || value < 0 || value >= remap->count || remap->entries == nullptr)
            return nullptr;
        uid = remap->entries[value];
    }
    return scene->FindBodyFromUid(uid);
}

// Name i stands for bit 1 << i: "Rigid" is ModeRigid (1) and "Soft" is ModeSoft (2).
const char* ModeNames[] = {"Rigid", "Soft"};
// In the order of the flag bits: NoGravity 1, NoForceField 2, Mobile 4, Ghost 8.
const char* FlagNames[] = {"NoGravity", "NoForceField", "Mobile", "Ghost"};

uint32_t ReadBits(const zMetaFile* document, const zMetaTag* tag, const char* const* names, int count)
{
    uint32_t bits = 0;
    zLinkedListCursor cursor;
    // Only each child's name counts. Unknown names are skipped without a line, and a repeated name
    // sets the same bit again.
    while (const zMetaTag* child = tag->NextChild(cursor, document)) {
        for (int i = 0; i < count; ++i) {
            if (child->GetName() == names[i])
                bits |= 1u << i;
        }
    }
    return bits;
}

void WriteBits(zMetaTag* parent, const char* name, uint32_t bits, const char* const* names, int count)
{
    // One empty child per set bit, for example Mode 3 becomes <Mode><Rigid/><Soft/></Mode>. Bits
    // at or beyond count are not written.
    zMetaTag* node = parent->CreateChild(name);
    if (node == nullptr)
        return;
    for (int i = 0; i < count; ++i) {
        if ((bits & (1u << i)) != 0)
            node->CreateChild(names[i]);
    }
}

} // namespace

bool Tau::FromMetaTag(TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag, const TauUidRemap* remap,
                      void* group)
{
    if (tag == nullptr || tag->GetName() != "Tau") {
        LogError("Tau::FromMetaTag") << "could not parse physic system. Root tag id is incorrect ("
                                     << (tag != nullptr ? tag->GetName().Get() : "") << ").\n";
        return false;
    }
    zLinkedListCursor cursor;
    // Children are read in file order, so a later setting tag overrides an earlier one. A name
    // matched by no branch is passed over without a line.
    while (const zMetaTag* child = tag->NextChild(cursor, document)) {
        const zString& name = child->GetName();
        TauConstraint* constraint = nullptr;
        if (name == "ContactIteration") {
            ReadIterations(child, ContactIteration);
        } else if (name == "ConstraintIteration") {
            ReadIterations(child, ConstraintIteration);
        } else if (name == "IterationCount") {
            ReadIterations(child, ContactIteration);
            ReadIterations(child, ConstraintIteration);
        } else if (name == "SleepDelay") {
            SleepDelay = ReadInteger(child);
        } else if (name == "Frequency") {
            SetFrequency(child->GetFloat());
        } else if (name == "DistanceConstraint") {
            // Built with no bodies and default values. The constraint's own tag fills in its
            // bodies and settings next.
            constraint = new (std::nothrow) TauDistanceConstraint(this, nullptr, nullptr, nullptr, nullptr, 0.0f, 0.0f);
            if (constraint == nullptr)
                LogError("Tau::FromMetaTag") << "failed to allocate a new distance constraint.\n";
        } else if (name == "PositionConstraint") {
            constraint = new (std::nothrow) TauPositionConstraint(this, nullptr, nullptr, nullptr, nullptr, 0);
            if (constraint == nullptr)
                LogError("Tau::FromMetaTag") << "failed to allocate a new position constraint.\n";
        } else if (name == "HingeConstraint") {
            constraint = new (std::nothrow) TauHingeConstraint(this, nullptr, nullptr, nullptr, nullptr, nullptr);
            if (constraint == nullptr)
                LogError("Tau::FromMetaTag") << "failed to allocate a new hinge constraint.\n";
        } else if (name == "VelocityConstraint") {
            constraint = new (std::nothrow) TauVelocityConstraint(this, nullptr, nullptr, nullptr, 56);
            if (constraint == nullptr)
                LogError("Tau::FromMetaTag") << "failed to allocate a new velocity constraint.\n";
        }
        if (constraint == nullptr)
            continue;
        // The constraint joins the world whatever this read returns, keeping its defaults for any
        // value it refused.
        constraint->FromMetaTag(scene, document, child, remap);
        AddConstraint(constraint);
        // groupOwner is set only when the scene accepted the constraint into the group. With no
        // group or no scene, it belongs to the world alone.
        if (group != nullptr && scene != nullptr && scene->AddConstraintToGroup(group, constraint) != nullptr)
            constraint->groupOwner = scene;
    }
    return true;
}

zMetaTag* Tau::AsMetaTag(const zMetaFile* document, TauSceneServices* scene) const
{
    zMetaTag* root = zMetaTag::NewRoot("Tau", "Tau::AsMetaTag",
                                       {"could not create physic system root tag to serialize.\n"});
    if (root == nullptr)
        return nullptr;
    // The two counts are written separately, so IterationCount is never written, though reading
    // accepts it.
    root->CreateInteger("ContactIteration", static_cast<int32_t>(ContactIteration));
    root->CreateInteger("ConstraintIteration", static_cast<int32_t>(ConstraintIteration));
    root->CreateInteger("SleepDelay", SleepDelay);
    root->CreateFloat("Frequency", Frequency);
    zLinkedListCursor cursor;
    // Each constraint of the world is written in list order. One whose AsMetaTag fails is left
    // out.
    while (const TauConstraint* c = constraints.NextAs<TauConstraint>(cursor))
        AddTag(root, c->AsMetaTag(document, scene));
    return root;
}

bool TauItem::FromMetaTag(const zMetaFile* document, const zMetaTag* tag)
{
    if (tag == nullptr || tag->GetName() != "TauItem") {
        LogError("TauItem::FromMetaTag") << "Could not parse Physic item. Root tag id is incorrect ("
                                         << (tag != nullptr ? tag->GetName().Get() : "") << ").\n";
        return false;
    }
    // These four are reset before reading, so a tag without them gives no mode, no flags, mass 1
    // and gravity scale 1. Thresholds, damping, the tensor and Pivot keep their current values
    // when absent.
    Mode = 0;
    Flag = 0;
    Mass = 1.0f;
    GravityScale = 1.0f;
    // A value the world cannot use is refused with a line and the one
    // before it kept.
    const char* method = "TauItem::FromMetaTag";
    zLinkedListCursor cursor;
    while (const zMetaTag* child = tag->NextChild(cursor, document)) {
        const zString& name = child->GetName();
        if (name == "Mode")
            Mode |= ReadBits(document, child, ModeNames, 2);
        else if (name == "Flag")
            Flag |= ReadBits(document, child, FlagNames, 4);
        else if (name == "Mass")
            TauValues::ReadNumber(method, child, 0.0f, TauValues::MaxMass, Mass, Mass);
        else if (name == "ITensor") {
            // The inverse tensor in body axes: no axis turns against its push.
            zMatrix3 tensor = inverseInertiaTensor;
            // Any finite matrix is read first, and then its diagonal must be 0 or more. For
            // example, a diagonal of (1, -2, 1) is refused. Refusal by either step keeps the
            // previous tensor.
            if (TauValues::ReadMatrix(method, document, child, -FLT_MAX, FLT_MAX, tensor) &&
                TauValues::CheckRange(method, "<ITensor> diagonal", zVector(tensor.m[0], tensor.m[4], tensor.m[8]), 0.0f,
                                      FLT_MAX))
                inverseInertiaTensor = tensor;
        } else if (name == "Pivot")
            TauValues::ReadVector(method, child, -FLT_MAX, FLT_MAX, Pivot);
        else if (name == "LinearThreshold")
            TauValues::ReadNumber(method, child, 0.0f, FLT_MAX, LinearThreshold, LinearThreshold);
        else if (name == "AngularThreshold")
            TauValues::ReadNumber(method, child, 0.0f, FLT_MAX, AngularThreshold, AngularThreshold);
        else if (name == "LinearDamping")
            TauValues::ReadNumber(method, child, 0.0f, 1.0f, LinearDamping, LinearDamping);
        else if (name == "AngularDamping")
            TauValues::ReadNumber(method, child, 0.0f, 1.0f, AngularDamping, AngularDamping);
        else if (name == "GravityScale")
            TauValues::ReadNumber(method, child, -FLT_MAX, FLT_MAX, GravityScale, GravityScale);
        else
            LogWarning("TauItem::FromMetaTag") << "Unknown tag '" << name.Get() << "' in <TauItem>.\n";
    }
    return true;
}

zMetaTag* TauItem::AsMetaTag(const zMetaFile*) const
{
    zMetaTag* root = zMetaTag::NewRoot("TauItem", "TauItem::AsMetaTag",
                                       {"Could not create physic item root tag to serialize.\n"});
    if (root == nullptr)
        return nullptr;
    // Mode, Flag and Mass are written only when they differ from what FromMetaTag resets them to,
    // so a round trip gives them back.
    if (Mode != 0)
        WriteBits(root, "Mode", Mode, ModeNames, 2);
    if (Flag != 0)
        WriteBits(root, "Flag", Flag, FlagNames, 4);
    if (Mass != 1.0f)
        root->CreateFloat("Mass", Mass);
    AddTag(root, inverseInertiaTensor.AsMetaTag("ITensor"));
    AddTag(root, Pivot.AsMetaTag("Pivot"));
    // The stored squared value, so reading it back gives the same threshold.
    root->CreateFloat("LinearThreshold", LinearThreshold);
    root->CreateFloat("AngularThreshold", AngularThreshold);
    root->CreateFloat("LinearDamping", LinearDamping);
    root->CreateFloat("AngularDamping", AngularDamping);
    root->CreateFloat("GravityScale", GravityScale);
    return root;
}

bool TauConstraint::ReadCommon(TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag,
                               const TauUidRemap* remap)
{
    if (tag == nullptr || tag->GetName() != "Constraint") {
        LogError("TauConstraint::FromMetaTag") << "Could not parse constraint. Root tag id is incorrect ("
                                               << (tag != nullptr ? tag->GetName().Get() : "") << ").\n";
        return false;
    }
    // Only the presence of an "Enable" child turns it on, and its content is ignored. A tag
    // without one reads as disabled.
    Enable = 0;
    zLinkedListCursor cursor;
    while (const zMetaTag* child = tag->NextChild(cursor, document)) {
        const zString& name = child->GetName();
        if (name == "Id") {
            id.Assign(child->GetString() != nullptr ? child->GetString() : "");
        } else if (name == "Enable") {
            Enable = 1;
        } else if (name == "Strength") {
            float strength = Strength;
            // Read into a copy so that SetStrength applies its own rules. The warning shows the
            // current Strength as kept.
            if (TauValues::ReadNumber("TauConstraint::FromMetaTag", child, -FLT_MAX, FLT_MAX, Strength, strength))
                SetStrength(strength);
        } else if (name == "MaxErrorCorrection") {
            TauValues::ReadNumber("TauConstraint::FromMetaTag", child, -FLT_MAX, FLT_MAX, MaxErrorCorrection,
                                  MaxErrorCorrection);
        } else if (name == "Anchor") {
            // A UID that names no body passes null, so the constraint loses that end.
            SetAnchor(ResolveBody(scene, child, remap));
        } else if (name == "Target") {
            SetTarget(ResolveBody(scene, child, remap));
        } else if (name == "AnchorHook") {
            TauValues::ReadVector("TauConstraint::FromMetaTag", child, -FLT_MAX, FLT_MAX, AnchorHook);
        } else if (name == "TargetHook") {
            TauValues::ReadVector("TauConstraint::FromMetaTag", child, -FLT_MAX, FLT_MAX, TargetHook);
        } else {
            LogWarning("TauConstraint::FromMetaTag") << "Unexpected <" << name.Get() << "> sub-tag in <Constraint>.\n";
        }
    }
    return true;
}

zMetaTag* TauConstraint::WriteCommon(TauSceneServices* scene) const
{
    zMetaTag* root = zMetaTag::NewRoot("Constraint", "TauConstraint::AsMetaTag",
                                       {"Could not create constraint root tag to serialize.\n"});
    if (root == nullptr)
        return nullptr;
    root->CreateString("Id", id.Get() != nullptr ? id.Get() : "");
    if (Enable != 0)
        root->CreateChild("Enable");
    root->CreateFloat("Strength", Strength);
    root->CreateFloat("MaxErrorCorrection", MaxErrorCorrection);
    // The value written is the scene's UID from GetBodyUid, not a remap index. Without a scene, no
    // end is written.
    if (anchor != nullptr && scene != nullptr)
        root->CreateInteger("Anchor", scene->GetBodyUid(anchor));
    AddTag(root, AnchorHook.AsMetaTag("AnchorHook"));
    if (target != nullptr && scene != nullptr)
        root->CreateInteger("Target", scene->GetBodyUid(target));
    AddTag(root, TargetHook.AsMetaTag("TargetHook"));
    return root;
}

namespace {

// The kind's node: its own keys through readKey, one "Constraint" child.
template <class ReadKey>
bool ReadKind(TauConstraint& c, const char* tagName, const char* method, const char* rootMessage,
              const char* unexpectedTail, TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag,
              const TauUidRemap* remap, ReadKey readKey)
{
    if (tag == nullptr || tag->GetName() != tagName) {
        // rootMessage ends with "(", which this line closes after the tag's name.
        LogError(method) << rootMessage << (tag != nullptr ? tag->GetName().Get() : "") << ").\n";
        return false;
    }
    bool ok = true;
    zLinkedListCursor cursor;
    while (const zMetaTag* child = tag->NextChild(cursor, document)) {
        // ok is tested after ReadCommon runs, so each Constraint child is still read after a
        // failed one. A later one overrides an earlier one.
        if (child->GetName() == "Constraint")
            ok = c.ReadCommon(scene, document, child, remap) && ok;
        else if (!readKey(child))
            LogWarning(method) << "Unexpected <" << child->GetName().Get() << unexpectedTail;
    }
    return ok;
}

} // namespace

bool TauDistanceConstraint::FromMetaTag(TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag,
                                        const TauUidRemap* remap)
{
    return ReadKind(*this, "DistanceConstraint", "TauDistanceConstraint::FromMetaTag",
                    "could not parse distance constraint. Root tag id is incorrect (",
                    "> sub-tag in <DistanceConstraint>.\n", scene, document, tag, remap, [this](const zMetaTag* child) {
                        const char* method = "TauDistanceConstraint::FromMetaTag";
                        // Min and Max take any finite number, each kept on a refusal.
                        if (child->GetName() == "Min")
                            TauValues::ReadNumber(method, child, -FLT_MAX, FLT_MAX, Min, Min);
                        else if (child->GetName() == "Max")
                            TauValues::ReadNumber(method, child, -FLT_MAX, FLT_MAX, Max, Max);
                        else
                            return false;
                        return true;
                    });
}

zMetaTag* TauDistanceConstraint::AsMetaTag(const zMetaFile*, TauSceneServices* scene) const
{
    zMetaTag* root = zMetaTag::NewRoot("DistanceConstraint", "TauDistanceConstraint::AsMetaTag",
                                       {"Could not create distance constraint root tag to serialize.\n"});
    if (root == nullptr)
        return nullptr;
    // Written before the Constraint child, though ReadKind accepts the children in any order.
    root->CreateFloat("Min", Min);
    root->CreateFloat("Max", Max);
    AddTag(root, WriteCommon(scene));
    return root;
}

bool TauPositionConstraint::FromMetaTag(TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag,
                                        const TauUidRemap* remap)
{
    return ReadKind(*this, "PositionConstraint", "TauPositionConstraint::FromMetaTag",
                    "Could not parse position constraint. Root tag id is incorrect (",
                    "> sub-tag in <PositionConstraint>.\n", scene, document, tag, remap, [this](const zMetaTag* child) {
                        if (child->GetName() != "Dof")
                            return false;
                        // Only an integer tag gives a Dof. A float tag stores NoInteger.
                        Dof = ReadInteger(child);
                        return true;
                    });
}

zMetaTag* TauPositionConstraint::AsMetaTag(const zMetaFile*, TauSceneServices* scene) const
{
    zMetaTag* root = zMetaTag::NewRoot("PositionConstraint", "TauPositionConstraint::AsMetaTag",
                                       {"Could not create position constraint root tag to serialize.\n"});
    if (root == nullptr)
        return nullptr;
    root->CreateInteger("Dof", Dof);
    AddTag(root, WriteCommon(scene));
    return root;
}

bool TauHingeConstraint::FromMetaTag(TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag,
                                     const TauUidRemap* remap)
{
    return ReadKind(*this, "HingeConstraint", "TauHingeConstraint::FromMetaTag",
                    "Could not parse hinge constraint. Root tag id is incorrect (", "> sub-tag in <HingeConstraint>.\n",
                    scene, document, tag, remap, [this](const zMetaTag* child) {
                        if (child->GetName() != "Axis")
                            return false;
                        // Read as given, any three finite numbers, and kept whole on a refusal.
                        TauValues::ReadVector("TauHingeConstraint::FromMetaTag", child, -FLT_MAX, FLT_MAX, Axis);
                        return true;
                    });
}

zMetaTag* TauHingeConstraint::AsMetaTag(const zMetaFile*, TauSceneServices* scene) const
{
    zMetaTag* root = zMetaTag::NewRoot("HingeConstraint", "TauHingeConstraint::AsMetaTag",
                                       {"Could not create hinge constraint root tag to serialize.\n"});
    if (root == nullptr)
        return nullptr;
    AddTag(root, Axis.AsMetaTag("Axis"));
    AddTag(root, WriteCommon(scene));
    return root;
}

bool TauVelocityConstraint::FromMetaTag(TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag,
                                        const TauUidRemap* remap)
{
    return ReadKind(*this, "VelocityConstraint", "TauVelocityConstraint::FromMetaTag",
                    "Could not parse velocity constraint. Root tag id is incorrect (",
                    "> sub-tag in <VelocityConstraint>.\n", scene, document, tag, remap, [this](const zMetaTag* child) {
                        if (child->GetName() != "Mask")
                            return false;
                        // As Dof: only an integer tag gives a value, and a float tag stores
                        // NoInteger.
                        Mask = ReadInteger(child);
                        return true;
                    });
}

zMetaTag* TauVelocityConstraint::AsMetaTag(const zMetaFile*, TauSceneServices* scene) const
{
    zMetaTag* root = zMetaTag::NewRoot("VelocityConstraint", "TauVelocityConstraint::AsMetaTag",
                                       {"Could not create velocity constraint root tag to serialize.\n"});
    if (root == nullptr)
        return nullptr;
    root->CreateInteger("Mask", Mask);
    AddTag(root, WriteCommon(scene));
    return root;
}

bool TauAngularConstraint::FromMetaTag(TauSceneServices* scene, const zMetaFile* document, const zMetaTag* tag,
                                       const TauUidRemap* remap)
{
    return ReadKind(*this, "AngularConstraint", "TauAngularConstraint::FromMetaTag",
                    "Could not parse angular constraint. Root tag id is incorrect (",
                    "> sub-tag in <AngularConstraint>.\n", scene, document, tag, remap, [this](const zMetaTag* child) {
                        // The same key and reading as the position constraint's Dof.
                        if (child->GetName() != "Dof")
                            return false;
                        Dof = ReadInteger(child);
                        return true;
                    });
}

zMetaTag* TauAngularConstraint::AsMetaTag(const zMetaFile*, TauSceneServices* scene) const
{
    zMetaTag* root = zMetaTag::NewRoot("AngularConstraint", "TauAngularConstraint::AsMetaTag",
                                       {"Could not create angular constraint root tag to serialize.\n"});
    if (root == nullptr)
        return nullptr;
    // Dof goes first and the common Constraint child after it, matching what ReadKind reads back.
    root->CreateInteger("Dof", Dof);
    AddTag(root, WriteCommon(scene));
    return root;
}
