// ZML documents built, saved, loaded and queried from a script.
function Build() {
    local d = MetafileNew();
    local root = MetafileAddRoot(d, "Root");
    MetatagAddChildWithValue(root, "I", 5);
    MetatagAddChildWithValue(root, "F", 2.5);
    MetatagAddChildWithValue(root, "S", "text");
    MetatagAddChildWithValue(root, "B", true);
    MetatagAddChildWithValue(root, "P", null);
    return d;
}
function Value(d, path) { return MetatagGetValue(MetafileGetTag(d, path)); }
// The document saved to file and loaded into a fresh one.
function Reloaded(d, file) {
    MetafileSave(d, file);
    local e = MetafileNew();
    MetafileLoad(e, file);
    return e;
}
// A chain of levels tags below the root "Deep", each the only child of the last.
function Chain(levels) {
    local d = MetafileNew();
    local tag = MetafileAddRoot(d, "Deep");
    for (local i = 1; i < levels; i += 1) tag = MetatagAddChild(tag, "A");
    return d;
}
function Tag(t) { return MetatagIsValid(t) ? "tag" : "null"; }

cases <- {
    build_and_query = function() {
        local d = Build();
        local pure = MetafileGetTag(d, "Root:P;");
        return Value(d, "Root:I;") + " " + Value(d, "Root:F;") + " " + Value(d, "Root:S;") + " " + Value(d, "Root:B;") +
               " " + MetatagGetType(pure) + " " + (MetafileGetTag(d, "Root:Missing;") == null ? "handle" : "null");
    },
    value_of_wrong_type = function() {
        local d = MetafileNew();
        local t = MetafileAddRootWithValue(d, "A", [1, 2]);
        return MetatagIsValid(t) ? "tag" : (MetafileGetRoots(d).len() == 0 ? "null" : "added");
    },
    value_of_node = function() {
        local d = Build();
        return MetatagGetValue(MetafileGetTag(d, "Root;"));
    },
    set_bool_on_string = function() {
        local d = Build();
        local s = MetafileGetTag(d, "Root:S;");
        MetatagSetValue(s, true);
        return MetatagGetType(s) + " " + MetatagGetValue(s);
    },
    null_tag = function() {
        local t = TestNullHandle(EngineTypeMetatag);
        return MetatagGetValue(t) + " " + MetatagGetName(t) + " " + MetatagGetType(t);
    },
    set_null_tag = function() { MetatagSetValue(TestNullHandle(EngineTypeMetatag), 1); return "done"; },
    set_unsupported = function() {
        local d = Build();
        MetatagSetValue(MetafileGetTag(d, "Root:I;"), {});
        return "done";
    },
    save_and_load = function() {
        local saved = MetafileSave(Build(), "doc.zml");
        local e = MetafileNew();
        local loaded = MetafileLoad(e, "doc.zml");
        local roots = MetafileGetRoots(e);
        local typed = MetafileGetTypedTag(e, "Root:I;", TagType_Real);
        return saved + " " + loaded + " " + MetatagGetName(roots[0]) + " " + Value(e, "Root:I;") + " " +
               (typed == null || !MetatagIsValid(typed) ? "null" : "tag") + " " +
               MetatagGetType(MetatagGetTypedTag(roots[0], "I;", TagType_Integer));
    },
    failed_load_keeps_tags = function() {
        local d = Build();
        local i = MetafileGetTag(d, "Root:I;");
        local loaded = MetafileLoad(d, "missing.zml");
        return loaded + " " + MetatagIsValid(i) + " " + MetatagGetValue(i);
    },
    reload_makes_tags_stale = function() {
        MetafileSave(Build(), "reload.zml");
        local d = Build();
        local i = MetafileGetTag(d, "Root:I;");
        local loaded = MetafileLoad(d, "reload.zml");
        return loaded + " " + MetatagIsValid(i) + " " + MetatagGetName(i);
    },
    tag_outlives_document = function() {
        local d = Build();
        local i = MetafileGetTag(d, "Root:I;");
        d = null; // the document and its tags go with its handle
        return MetatagIsValid(i) + " " + MetatagGetName(i) + " " + MetatagGetValue(i);
    },
    // The reloaded document's only reference is the argument MetafileGetTag
    // leaves in a VM slot, which the pushes of MetatagGetChildren overwrite:
    // the document goes after the list is made, and the list goes stale.
    children_while_document_goes = function() {
        local children = MetatagGetChildren(MetafileGetTag(Reloaded(Build(), "children.zml"), "Root;"));
        local valid = 0;
        foreach (child in children) valid += MetatagIsValid(child) ? 1 : 0;
        return children.len() + " " + valid;
    },
    child_of_integer_refused = function() {
        local d = Build();
        local c = MetatagAddChild(MetafileGetTag(d, "Root:I;"), "Below");
        return MetatagIsValid(c);
    },
    children_in_order = function() {
        local d = MetafileNew();
        local r = MetafileAddRoot(d, "R");
        foreach (n in ["A", "B", "C"]) MetatagAddChild(r, n);
        local names = [];
        foreach (c in MetatagGetChildren(r)) names.append(MetatagGetName(c));
        return names[0] + "," + names[1] + "," + names[2];
    },
    roots_empty_for_null = function() { return MetafileGetRoots(TestNullHandle(EngineTypeMetafile)).len(); },
    shortcuts = function() {
        local d = MetafileNew();
        MetafileLoad(d, "shortcut.zml");
        local names = [];
        foreach (r in MetafileGetRoots(d)) names.append(MetatagGetName(r));
        // Children are listed as they are: a shortcut child stays a shortcut.
        local child = MetatagGetChildren(MetafileGetTag(d, "N;"))[0];
        return names[0] + "," + names[1] + "," + names[2] + " " + MetatagGetName(child) + ":" + MetatagGetType(child) +
               " " + MetatagGetValue(MetafileGetTag(d, "L:Leaf;"));
    },
    floats_read_back_exactly = function() {
        local d = MetafileNew();
        local root = MetafileAddRoot(d, "Root");
        local values = [1.0 / 3, 3.14159265, 0.70710678, 1e-7, 2.5e-7, -1.0 / 3];
        foreach (i, value in values) MetatagAddChildWithValue(root, "F" + i, 0.0);
        foreach (i, value in values) MetatagSetValue(MetafileGetTag(d, "Root:F" + i + ";"), value);
        local e = Reloaded(d, "floats.zml");
        local same = "";
        foreach (i, value in values) same += (i > 0 ? " " : "") + (Value(e, "Root:F" + i + ";") == value);
        return same;
    },
    set_value_answers = function() {
        local d = Build();
        local s = MetafileGetTag(d, "Root:S;");
        return MetatagSetValue(s, "plain") + " " + MetatagSetValue(s, {}) + " " +
               MetatagSetValue(TestNullHandle(EngineTypeMetatag), 1) + " " + Value(d, "Root:S;");
    },
    // A tag holds a value or children, never both: a value set on a tag
    // with children would leave them unwritten, so it is refused.
    set_value_on_node = function() {
        local d = Build();
        local set = MetatagSetValue(MetafileGetTag(d, "Root;"), 7);
        local e = Reloaded(d, "node_value.zml");
        local root = MetafileGetTag(e, "Root;");
        return set + " " + MetatagGetType(root) + " " + MetatagGetChildren(root).len();
    },
    set_value_on_pure_tag = function() {
        local d = Build();
        local set = MetatagSetValue(MetafileGetTag(d, "Root:P;"), 7);
        return set + " " + Value(Reloaded(d, "pure_value.zml"), "Root:P;");
    },
    // Tags, paths and file names end at their first NUL byte: a script
    // string holding one is refused whole.
    nul_in_added_value = function() {
        local d = Build();
        local added = MetatagAddChildWithValue(MetafileGetTag(d, "Root;"), "Secret", "name\x00secret");
        local e = Reloaded(d, "nul_value.zml");
        return Tag(added) + " " + MetatagGetChildren(MetafileGetTag(e, "Root;")).len();
    },
    nul_in_root_value = function() {
        local d = Build();
        local added = MetafileAddRootWithValue(d, "Secret", "a\x00");
        return Tag(added) + " " + MetafileGetRoots(Reloaded(d, "nul_root.zml")).len();
    },
    nul_in_set_value = function() {
        local d = Build();
        local set = MetatagSetValue(MetafileGetTag(d, "Root:S;"), "name\x00secret");
        return set + " " + Value(Reloaded(d, "nul_set.zml"), "Root:S;");
    },
    nul_in_root_name = function() {
        local d = Build();
        local added = MetafileAddRoot(d, "Ro\x00ot");
        return Tag(added) + " " + MetafileGetRoots(Reloaded(d, "nul_name.zml")).len();
    },
    nul_in_child_name = function() {
        local d = Build();
        local added = MetatagAddChild(MetafileGetTag(d, "Root;"), "A\x00B");
        local valued = MetatagAddChildWithValue(MetafileGetTag(d, "Root;"), "C\x00D", 1);
        local e = Reloaded(d, "nul_child.zml");
        return Tag(added) + " " + Tag(valued) + " " + MetatagGetChildren(MetafileGetTag(e, "Root;")).len();
    },
    nul_in_path = function() {
        local d = Build();
        return Tag(MetafileGetTag(d, "Root\x00:I;")) + " " +
               Tag(MetafileGetTypedTag(d, "Root\x00:I;", TagType_Node)) + " " +
               Tag(MetatagGetTag(MetafileGetTag(d, "Root;"), "I\x00:x;")) + " " +
               Tag(MetatagGetTypedTag(MetafileGetTag(d, "Root;"), "I\x00:x;", TagType_Integer));
    },
    nul_in_saved_file_name = function() {
        local saved = MetafileSave(Build(), "nul_file.zml\x00.bak");
        return saved + " " + MetafileLoad(MetafileNew(), "nul_file.zml");
    },
    nul_in_loaded_file_name = function() {
        MetafileSave(Build(), "whole.zml");
        local d = MetafileNew();
        return MetafileLoad(d, "whole.zml\x00.bak") + " " + MetafileGetRoots(d).len();
    },
    // Nesting the reader would refuse is not written: the old file stays.
    deep_chain_refused = function() {
        MetafileSave(Build(), "deep.zml");
        local saved = MetafileSave(Chain(300), "deep.zml");
        local e = MetafileNew();
        MetafileLoad(e, "deep.zml");
        return saved + " " + MetatagGetName(MetafileGetRoots(e)[0]);
    },
    very_deep_chain_freed = function() {
        local d = Chain(100000);
        local saved = MetafileSave(d, "very_deep.zml");
        d = null;
        return saved + " " + MetafileLoad(MetafileNew(), "very_deep.zml");
    },
    deepest_chain_written = function() {
        local e = Reloaded(Chain(257), "deepest.zml");
        local levels = 0;
        for (local tag = MetafileGetRoots(e)[0]; tag != null; levels += 1) {
            local children = MetatagGetChildren(tag);
            tag = children.len() > 0 ? children[0] : null;
        }
        return levels;
    },
    type_constants = function() { return TagType_None + " " + TagType_Real + " " + TagType_Shortcut; },
};
