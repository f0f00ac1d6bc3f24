# cmake -DBUNDLE=DIR -DEMAIL=ADDRESS -P Lv2BundleEdit.cmake
#   Corrects the description the framework's LV2 helper writes into DIR (dsp.ttl,
#   manifest.ttl) right after it writes it; run after every link of the LV2:
#   - the author's address becomes a mailto: IRI: the helper writes the bare address
#     as an IRI, which a host resolves relative to the bundle (file:///…/support@…);
#   - the preset it writes for each of the processor's programs goes: the plug-in has
#     a single, nameless program, which hosts list as an unnamed preset that does
#     nothing;
#   - a parameter marked toggled gets the range atom:Bool instead of atom:Float. Hosts
#     read a patch property's kind from its range (Ardour steps the automation of a
#     Bool property and slopes a Float one); the framework's LV2 wrapper accepts Bool
#     values for its parameters.
#   Fails, naming the file, when the helper's output is not what this expects, so that
#   a framework that writes it differently is noticed instead of shipped.
cmake_minimum_required(VERSION 3.22)

foreach(variable IN ITEMS BUNDLE EMAIL)
    if(NOT ${variable})
        message(FATAL_ERROR "Lv2BundleEdit.cmake needs -D${variable}=...")
    endif()
endforeach()

# A Turtle file holds ';' on most lines, which CMake takes for a list separator: the
# text carries another character in its place while it is matched (and the patterns
# below hold none).
string(ASCII 31 semicolon)

function(spinbrake_edit_ttl file)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "REPLACE")
    file(READ "${file}" text)
    string(REPLACE ";" "${semicolon}" edited "${text}")
    list(LENGTH arg_REPLACE count)
    math(EXPR last "${count} - 1")
    foreach(index RANGE 0 ${last} 3)
        math(EXPR with_index "${index} + 1")
        math(EXPR expect_index "${index} + 2")
        list(GET arg_REPLACE ${index} pattern)
        list(GET arg_REPLACE ${with_index} replacement)
        list(GET arg_REPLACE ${expect_index} expected)
        string(REGEX MATCHALL "${pattern}" matches "${edited}")
        list(LENGTH matches found)
        if(NOT found EQUAL expected)
            message(FATAL_ERROR "${file}: ${found} matches of '${pattern}' where ${expected} were expected; "
                "the framework's LV2 helper writes something this edit does not know")
        endif()
        string(REGEX REPLACE "${pattern}" "${replacement}" edited "${edited}")
    endforeach()
    string(REPLACE "${semicolon}" ";" edited "${edited}")
    if(NOT edited STREQUAL text)
        file(WRITE "${file}" "${edited}")
    endif()
endfunction()

string(REPLACE "." "\\." email_pattern "${EMAIL}")

# Each rule: pattern, replacement, how many matches the helper's output has. The
# helper rewrites both files on every link, so they are always edited from its output.
spinbrake_edit_ttl("${BUNDLE}/dsp.ttl" REPLACE
    "foaf:mbox <${email_pattern}>" "foaf:mbox <mailto:${EMAIL}>" 1
    # Lines up to the toggled mark, within one parameter's paragraph (no empty line).
    "rdfs:range atom:Float([^\n]*\n([^\n]+\n)*[^\n]*lv2:toggled)" "rdfs:range atom:Bool\\1" 1)

# A preset's paragraph: its IRI, the type, then lines up to the next empty line.
spinbrake_edit_ttl("${BUNDLE}/manifest.ttl" REPLACE
    "<[^>\n]+>\n[ \t]+a pset:Preset[^\n]*\n([^\n]+\n)*\n?" "" 1)
