// The message catalog and the interface language.
//
// The catalog is 13 embedded text pieces (ui/catalog/*.txt), each line one
// row "key|en|nl|de|fr|es|it". It is parsed once, on the first lookup, into a
// map of views into the embedded text; lookups run on any thread.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace qm {

enum class Language { English = 0, Dutch = 1, German = 2, French = 3, Spanish = 4, Italian = 5 };

constexpr int catalog_piece_count = 13;

// Makes the language with this exact two-letter code current ("en", "nl",
// "de", "fr", "es", "it"); anything else selects Dutch. Returns it.
Language set_language(std::string_view code);
Language current_language();
// Code of the current language.
std::string_view language_code();
std::string_view language_code(Language lang);

// Text of `key` in the current language. An unknown key is an internal
// fault ("unknown locale key " + key).
std::string_view translate(std::string_view key);
std::string_view translate_in(std::string_view key, Language lang);
// Text of a caption of the interface's own widgets (ui/captions.txt, rows
// of the same shape as the catalog's, kept apart from it) in the current
// language, for a window that platform code shows in the interface. An
// unknown key is an internal fault.
std::string_view translate_caption(std::string_view key);
// translate, then every "{N}" replaced by args[N] (see i18n.cpp for the exact
// placeholder rules). Never fails beyond the unknown key.
std::string translate_with(std::string_view key, const std::vector<std::string>& args);
// A failure whose text is the message of `key`, with its placeholders filled
// when arguments are given.
Error message_error(std::string_view key);
Error message_error(std::string_view key, const std::vector<std::string>& args);
// The placeholder filling alone, on any template.
std::string fill_placeholders(std::string_view templ, const std::vector<std::string>& args);

// True when the catalog holds the key.
bool has_key(std::string_view key);
// Every key in catalog order (for checks).
std::vector<std::string_view> catalog_keys();

// The catalog text as the script receives it: the pieces joined with one
// extra line feed between two pieces.
std::string catalog_script_text();
// One embedded piece, 0-based.
std::string_view catalog_piece(int index);

// The language of the user's environment before any library is open: the
// first of LANGUAGE, LC_ALL, LC_MESSAGES, LANG that is set and non-empty,
// cut before "_", ".", "@" (and ":" in LANGUAGE lists); de, en, es, fr, it and
// nl are taken, anything else (C, POSIX, unset) gives English.
std::string_view system_language_code();

}  // namespace qm
