# What a set of headers declares without defining it, read from the
# compiler's own dump of a translation unit that includes them
# (g++ -fdump-lang-raw): each function and each namespace-scope variable
# of the headers whose definition another object must supply, one line
#   function|variable C|C++ scope::name header:line
# Functions with a body (inline ones, members defined in their class) and
# those the compiler makes itself are left out, and so are the members of
# the instances of a class template, which are defined with the template.
# Only the headers named by -v headers="a.h b.h" (the dump names a file by
# its last component) are looked at.
function field(text, name) {
  if (match(text, " " name ": [^ ]+")) return substr(text, RSTART + length(name) + 3, RLENGTH - length(name) - 3)
  return ""
}
function end_node() {
  if (id == "") return
  kind[id] = node_kind
  text[id] = node_text
  id = ""
}
# The qualified name of a declaration: the namespaces and classes around
# it (a class by the declaration of its name).
function qualified(d,   scope, name) {
  name = strg[field(text[d], "name")]
  for (scope = field(text[d], "scpe"); scope != ""; scope = field(text[scope], "scpe")) {
    if (kind[scope] == "record_type") scope = field(text[scope], "name")
    if (kind[scope] != "namespace_decl" && kind[scope] != "type_decl") break
    name = strg[field(text[scope], "name")] "::" name
  }
  return name
}
BEGIN {
  n = split(headers, list, " ")
  for (i = 1; i <= n; i++) wanted[list[i]] = 1
}
/^@/ {
  end_node()
  id = $1
  node_kind = $2
  node_text = " " $0 " "
  if ($2 == "identifier_node" && match($0, /strg: [^ ]+/)) strg[id] = substr($0, RSTART + 6, RLENGTH - 6)
  next
}
{ node_text = node_text " " $0 " " }
END {
  end_node()
  # The classes made from a template: its chain of instances.
  for (d in kind) {
    if (kind[d] != "template_decl") continue
    for (l = field(text[d], "inst"); l != ""; l = field(text[l], "chan")) instance[field(text[l], "valu")] = 1
  }
  for (d in kind) {
    if (kind[d] != "function_decl" && kind[d] != "var_decl") continue
    t = text[d]
    split(field(t, "srcp"), at, ":")
    if (!(at[1] in wanted)) continue
    scope = field(t, "scpe")
    if (kind[d] == "function_decl") {
      if (t ~ / body: @/ || t ~ / artificial / || scope in instance) continue
    } else if (field(t, "init") != "" || (kind[scope] != "namespace_decl" && kind[scope] != "translation_unit_decl")) {
      continue
    }
    print (kind[d] == "function_decl" ? "function" : "variable"), (field(t, "lang") == "C" ? "C" : "C++"),
      qualified(d), field(t, "srcp")
  }
}
