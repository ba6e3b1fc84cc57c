/*
 * Builds an output name from an input file's name, working on the text alone. The
 * outputNamePattern constructor splits the pattern into pieces once and rejects bad sequences
 * there, so Expand only has to join the pieces, asking Input_Stem and Input_Folder for the parts
 * that differ from one input to the next.
 */
#include "cli/output_names.h"

#include "core/fail.h"

namespace {

// The name without the slashes at its end, but never shorter than one
// character, so that / stays /.
std::string Without_Trailing_Slashes(const std::string& name)
{
    std::string::size_type end = name.size();
    while (end > 1 && name[end - 1] == '/')
        --end;
    return name.substr(0, end);
}

// The % and the whole character after it, so that a message shows a
// multibyte character whole rather than its first byte.
std::string Sequence_At(const std::string& pattern, std::string::size_type percent)
{
    std::string::size_type end = percent + 1;
    if (end < pattern.size()) {
        ++end;
        // UTF-8 continuation bytes have the form 10xxxxxx: for % followed by C3 A9, end passes C3
        // above and A9 here.
        while (end < pattern.size() && (static_cast<unsigned char>(pattern[end]) & 0xC0) == 0x80)
            ++end;
    }
    return pattern.substr(percent, end - percent);
}

}  // namespace

std::string Input_Folder(const std::string& inputName)
{
    const std::string name = Without_Trailing_Slashes(inputName);
    const std::string::size_type slash = name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // Trimmed again because slashes may be doubled: a//b leaves a/ here, then a. For /a nothing is
    // left, which means the root.
    const std::string folder = Without_Trailing_Slashes(name.substr(0, slash));
    return folder.empty() ? "/" : folder;
}

std::string Input_Stem(const std::string& inputName)
{
    const std::string name = Without_Trailing_Slashes(inputName);
    const std::string::size_type slash = name.rfind('/');
    // The root is kept whole, since nothing follows its slash and the stem would be empty.
    const std::string base = slash == std::string::npos || name == "/" ? name : name.substr(slash + 1);
    const std::string::size_type dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
}

outputNamePattern::outputNamePattern(const std::string& pattern, const char* optionName)
{
    std::string text;
    for (std::string::size_type at = 0; at < pattern.size(); ++at) {
        if (pattern[at] != '%') {
            text += pattern[at];
            continue;
        }
        // A % at the very end gets '\0' here and so fails as an unknown sequence.
        const char next = at + 1 < pattern.size() ? pattern[at + 1] : '\0';
        if (next == '%') {
            text += '%';
        } else if (next == 'f' || next == 'd') {
            // The literal text so far goes in before the stem or folder, to keep the order:
            // %d/%f_x becomes folder, "/", stem, "_x".
            if (!text.empty())
                pieces.push_back({pieceKind::text, text});
            text.clear();
            pieces.push_back({next == 'f' ? pieceKind::stem : pieceKind::folder, ""});
            usesStem = usesStem || next == 'f';
        } else {
            Fail("Unknown sequence '" + Sequence_At(pattern, at) + "' in --" + optionName +
                 " (%f, %d and %% are known)");
        }
        // Skips the sequence's second character, so %%f gives a literal %f and not a % and the
        // stem.
        ++at;
    }
    if (!text.empty())
        pieces.push_back({pieceKind::text, text});
}

std::string outputNamePattern::Expand(const std::string& inputName) const
{
    std::string name;
    for (const piece& part : pieces) {
        if (part.kind == pieceKind::text)
            name += part.text;
        else if (part.kind == pieceKind::stem)
            name += Input_Stem(inputName);
        else
            name += Input_Folder(inputName);
    }
    return name;
}
