#pragma once

#include <string>
#include <string_view>

// Appends text for an XML document: &, < and > as entities, and in an attribute value (between
// double quotes) the double quote too.
void append_xml_escaped(std::string& out, std::string_view text, bool in_attribute = false);
