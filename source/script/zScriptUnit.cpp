/*
 * Binds an owner object to an instance of a Squirrel class. FromMetaTag or AddParameter supply the
 * script path, class name and named parameters. OpenScriptUnit loads the script through the
 * master, constructs the class, keeps a reference to the instance and writes each parameter into
 * the member of that name. SetupFunctionCall and DoFunctionCall then call the instance's methods
 * with the instance as this and the owner as the next argument, and GetInstanceMember can cache
 * such a method for later calls. Every release goes through LiveVM, and AsMetaTag writes the
 * declaration back out.
 */
#include "script/zScriptUnit.h"

#include "framework/metafile/zMetaFile.h"
#include "framework/metafile/zMetaTag.h"
#include "framework/system/zLogStream.h"
#include "script/SqSafePtr.h"
#include "script/zScriptMaster.h"

void zScriptParameter::SetString(const char* newText)
{
    text.Assign(newText);
    // A null text leaves the parameter untyped: OpenScriptUnit logs it as invalid and AsMetaTag
    // writes no value for it.
    type = newText == nullptr ? None : String;
}

void zScriptParameter::SetInteger(int32_t newValue)
{
    text.Clear();
    value.integer = newValue;
    type = Integer;
}

void zScriptParameter::SetFloat(float newValue)
{
    text.Clear();
    value.number = newValue;
    type = Float;
}

zScriptUnit::zScriptUnit(zScriptMaster* master) : master(master) { sq_resetobject(&instance); }

zScriptUnit::~zScriptUnit()
{
    if (HSQUIRRELVM v = LiveVM())
        sq_release(v, &instance);
    sq_resetobject(&instance);
}

HSQUIRRELVM zScriptUnit::LiveVM() const
{
    // The instance reference belongs to the VM it was taken in; once the master has stopped that
    // VM or holds another, nothing may be released into it.
    if (master == nullptr || instanceVM == nullptr || master->GetVM() != instanceVM)
        return nullptr;
    return instanceVM;
}

void zScriptUnit::SetOwner(void* object, int32_t type)
{
    owner = object;
    ownerType = type;
}

zScriptParameter* zScriptUnit::AddParameter(const char* id)
{
    zScriptParameter* parameter = new zScriptParameter(id);
    parameters.Add(parameter, true, true);
    return parameter;
}

zScriptParameter* zScriptUnit::AddParameterCopy(const zScriptParameter& source)
{
    zScriptParameter* parameter = new zScriptParameter(source);
    parameters.Add(parameter, true, true);
    return parameter;
}

bool zScriptUnit::OpenScriptUnit()
{
    // Nothing to instantiate counts as success, so a unit without a script opens without error.
    if (Script.IsEmpty() || Class.IsEmpty())
        return true;
    *GlobalLogStream << "Script unit instantiating class '" << Class << "'.\n";
    // AddScript returns the first load's result for a path it has seen, so units sharing a script
    // compile it once.
    if (master == nullptr || !master->AddScript(Script.Get()))
        return false;
    HSQUIRRELVM v = master->GetVM();
    // Each exit restores this height, so a failure leaves the master's stack as it found it.
    const SQInteger top = sq_gettop(v);
    sq_pushroottable(v);
    sq_pushstring(v, Class.Get(), -1);
    bool created = SQ_SUCCEEDED(sq_get(v, -2)) && sq_gettype(v, -1) == OT_CLASS;
    if (created) {
        sq_pushroottable(v);
        // Calling the class constructs the instance. With root table as this, the stack ends as
        // root, class, instance at top+1 to top+3. A refused or failing constructor is reported as
        // a runtime error by SqCallReported.
        created = SQ_SUCCEEDED(SqCallReported(v, 1, SQTrue)) && sq_gettype(v, -1) == OT_INSTANCE;
    }
    if (!created) {
        LogError("zScriptUnit::OpenScriptUnit") << "Failed to create class instance.\n";
        sq_settop(v, top);
        return false;
    }
    // A unit opened twice lets go of its first instance.
    if (HSQUIRRELVM old = LiveVM())
        sq_release(old, &instance);
    // The reference is taken before any settop, so the instance outlives the stack slots below.
    sq_getstackobj(v, -1, &instance);
    sq_addref(v, &instance);
    instanceVM = v;

    zLinkedListCursor cursor;
    while (zScriptParameter* parameter = parameters.NextAs<zScriptParameter>(cursor)) {
        sq_pushstring(v, parameter->GetId().Get() ? parameter->GetId().Get() : "", -1);
        switch (parameter->GetType()) {
        case zScriptParameter::Integer: sq_pushinteger(v, parameter->GetInteger()); break;
        case zScriptParameter::Float: sq_pushfloat(v, parameter->GetFloat()); break;
        case zScriptParameter::String:
            sq_pushstring(v, parameter->GetText().Get() ? parameter->GetText().Get() : "", -1);
            break;
        default:
            LogError("zScriptUnit::OpenScriptUnit")
                << "Instance parameter '" << parameter->GetId() << "' type is invalid.\n";
            // An invalid type still pushes a value so that the key/value pair is complete and
            // sq_set runs with -1.
            sq_pushinteger(v, -1);
            break;
        }
        // Setting never creates a member: an unknown name is refused.
        if (SQ_FAILED(sq_set(v, -3))) {
            LogWarning("zScriptUnit::OpenScriptUnit")
                << "Warning, instance parameter '" << parameter->GetId() << "' does not exist.\n";
            // A failed set leaves the key and value pushed; cutting back to top+3 keeps root,
            // class and instance for the next parameter.
            sq_settop(v, top + 3);
        }
    }
    // Drops root, class and instance; the instance survives through the reference taken above.
    sq_settop(v, top);
    opened = true;
    // Reopening after CloseScriptUnit clears the flag that makes SetupFunctionCall refuse.
    closed = false;
    return true;
}

void zScriptUnit::CloseScriptUnit()
{
    // Set first, so calls are refused even when the VM is already gone and no release happens.
    closed = true;
    if (HSQUIRRELVM v = LiveVM())
        sq_release(v, &instance);
    sq_resetobject(&instance);
    instanceVM = nullptr;
    opened = false;
}

bool zScriptUnit::GetInstanceMember(const char* name, HSQOBJECT& out)
{
    // Reset first, so a caller may hand `out` to ReleaseMember whether or not the lookup
    // succeeded.
    sq_resetobject(&out);
    HSQUIRRELVM v = LiveVM();
    if (v == nullptr || name == nullptr || sq_isnull(instance))
        return false;
    const SQInteger top = sq_gettop(v);
    sq_pushobject(v, instance);
    sq_pushstring(v, name, -1);
    if (SQ_FAILED(sq_get(v, -2))) {
        sq_settop(v, top);
        return false;
    }
    sq_getstackobj(v, -1, &out);
    // The caller owns this reference and gives it back through ReleaseMember.
    sq_addref(v, &out);
    sq_settop(v, top);
    return true;
}

void zScriptUnit::ReleaseMember(HSQOBJECT& member)
{
    if (HSQUIRRELVM v = LiveVM())
        sq_release(v, &member);
    sq_resetobject(&member);
}

bool zScriptUnit::SetupFunctionCall(const char* name, const HSQOBJECT* cached)
{
    // After a runtime or binding error clears the master's ok flag, no unit method is called until
    // the flag is set again.
    if (master == nullptr || !master->IsOk() || closed)
        return false;
    HSQUIRRELVM v = LiveVM();
    if (v == nullptr)
        return false;
    // A member cached by GetInstanceMember skips the name lookup on the instance.
    if (cached != nullptr && !sq_isnull(*cached)) {
        sq_pushobject(v, *cached);
    } else {
        if (name == nullptr)
            return false;
        sq_pushobject(v, instance);
        sq_pushstring(v, name, -1);
        if (SQ_FAILED(sq_get(v, -2))) {
            sq_pop(v, 1);
            return false;
        }
        // Removes the instance below the function, leaving the function and then this.
        sq_remove(v, -2);
    }
    sq_pushobject(v, instance);
    // The owner is the first argument after this; DoFunctionCall adds 2 to the caller's count for
    // these two.
    SqPushSafePtr(v, owner, ownerType, false);
    return true;
}

bool zScriptUnit::DoFunctionCall(int32_t extraArgumentCount)
{
    HSQUIRRELVM v = master != nullptr ? master->GetVM() : nullptr;
    if (v == nullptr)
        return false;
    master->CountUnitCall();
    // Taken before the call, so a VM already suspended is told apart from one a callback suspends.
    const bool wasSuspended = sq_getvmstate(v) == SQ_VMSTATE_SUSPENDED;
    if (SQ_FAILED(SqCallReported(v, extraArgumentCount + 2, SQFalse))) {
        LogError("zScriptUnit::DoFunctionCall") << "Function call failed.\n";
        // No result is kept; this pop removes the function that sq_call leaves on the stack.
        sq_pop(v, 1);
        return false;
    }
    // A callback that suspended the VM leaves its frame where it stopped.
    if (wasSuspended || sq_getvmstate(v) != SQ_VMSTATE_SUSPENDED)
        sq_pop(v, 1);
    return true;
}

bool zScriptUnit::FromMetaTag(const zMetaFile* document, const zMetaTag* tag)
{
    // A missing tag logs a null name and returns false before anything is cleared.
    if (tag == nullptr || !(tag->GetName() == "ScriptUnit")) {
        LogError("zScriptUnit::FromMetaTag") << "Could not parse script unit. Root tag id is incorrect ("
                                             << (tag ? tag->GetName().Get() : nullptr) << ").\n";
        return false;
    }
    // Only Script and Class are reset; parameters already held stay, and the tags parsed here are
    // added after them.
    Script.Clear();
    Class.Clear();
    zLinkedListCursor cursor;
    while (const zMetaTag* child = tag->NextChild(cursor, document)) {
        const zString& name = child->GetName();
        if (name == "Script") {
            Script.Assign(child->GetString());
        } else if (name == "Class") {
            Class.Assign(child->GetString());
        } else if (name == "ParmList") {
            zLinkedListCursor parmCursor;
            while (const zMetaTag* parm = child->NextChild(parmCursor, document)) {
                const zMetaTag* id = parm->FindChild("Id");
                const zMetaTag* value = parm->FindChild("Value");
                if (id == nullptr || value == nullptr) {
                    LogWarning("zScriptUnit::FromMetaTag") << "Incomplete script parameter declaration ignored.\n";
                    continue;
                }
                // Added before the value's type is checked, so an unsupported type leaves an
                // untyped parameter in the list.
                zScriptParameter* parameter = AddParameter(id->GetString() ? id->GetString() : "");
                switch (value->GetType()) {
                case zMetaTag::TypeInteger: parameter->SetInteger(value->GetInteger()); break;
                case zMetaTag::TypeFloat: parameter->SetFloat(value->GetFloat()); break;
                case zMetaTag::TypeString: parameter->SetString(value->GetString()); break;
                default:
                    LogWarning("zScriptUnit::FromMetaTag")
                        << "parameter '" << parameter->GetId() << "' type is invalid.\n";
                    break;
                }
            }
        } else {
            LogWarning("zScriptUnit::FromMetaTag") << "Unknown tag '" << name << "' in <ScriptUnit>.\n";
        }
    }
    return true;
}

zMetaTag* zScriptUnit::AsMetaTag() const
{
    zMetaTag* root = new zMetaTag("ScriptUnit");
    if (!Script.IsEmpty())
        root->CreateString("Script", Script.Get());
    if (!Class.IsEmpty())
        root->CreateString("Class", Class.Get());
    if (!parameters.IsEmpty()) {
        zMetaTag* list = root->CreateChild("ParmList");
        if (list == nullptr) {
            LogWarning("zScriptUnit::AsMetaTag") << "Failed to serialize instance parameter list.\n";
        } else {
            zLinkedListCursor cursor;
            while (const zScriptParameter* parameter = parameters.NextAs<zScriptParameter>(cursor)) {
                zMetaTag* parm = list->CreateChild("Parm");
                // The Id goes in before the value, so an untyped parameter is saved as a Parm with
                // only its Id.
                if (parm == nullptr || parm->CreateString("Id", parameter->GetId().Get()) == nullptr) {
                    LogWarning("zScriptUnit::AsMetaTag")
                        << "Failed to serialize instance parameter '" << parameter->GetId() << "'.\n";
                    continue;
                }
                switch (parameter->GetType()) {
                case zScriptParameter::Integer: parm->CreateInteger("Value", parameter->GetInteger()); break;
                case zScriptParameter::Float: parm->CreateFloat("Value", parameter->GetFloat()); break;
                case zScriptParameter::String: parm->CreateString("Value", parameter->GetText().Get()); break;
                default: break;
                }
            }
        }
    }
    // Nothing written, for example no script, no class and no parameters, gives null rather than
    // an empty ScriptUnit tag.
    if (root->GetChildCount() == 0) {
        delete root;
        return nullptr;
    }
    return root;
}
