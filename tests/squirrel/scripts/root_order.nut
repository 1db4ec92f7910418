// The root table of the sq interpreter lists its names in the language reference's order:
// the order of the libraries' registrations, down to the math library's own.
local names = []
foreach (k, v in getroottable()) names.append(k)
print(names.reduce(@(a, b) a + " " + b) + "\n")
