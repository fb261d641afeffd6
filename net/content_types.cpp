// The association and extension lists.
#include "net/content_types.h"

#include <cstring>

// Both lists are rings through their heads, and new or repeated entries go to the front. Lookups
// walk from there, so what was added last is found first.
list_entry association_list = LIST_ENTRY_HEAD_INIT(association_list);
list_entry extension_list = LIST_ENTRY_HEAD_INIT(extension_list);
void (*association_managers_free_hook)(void) = nullptr;

// Compares all fields except the list head. Texts must agree byte for byte, so a label in other
// letter case makes a separate association.
static bool same_association(const association *a, const association *b) {
    return !std::strcmp(a->label, b->label) && !std::strcmp(a->content_types, b->content_types) &&
           !std::strcmp(a->program, b->program) && a->run_on_terminal == b->run_on_terminal &&
           a->run_in_xwindow == b->run_in_xwindow && a->block_terminal == b->block_terminal && a->ask == b->ask &&
           a->system_id == b->system_id;
}

void association_add(const association *templ) {
    // The texts may be empty but not null, since each is read here without a check.
    if (!*templ->label || !*templ->content_types || !*templ->program) return;
    for (list_entry *l = association_list.next; l != &association_list; l = l->next) {
        association *a = reinterpret_cast<association *>(l);
        if (same_association(a, templ)) {
            move_to_front(association_list, l);
            return;
        }
    }
    // The assignment copies the numbers but also the template's text pointers and list head. The
    // texts are then replaced by copies the entry owns, as types_free_all frees them, and the head
    // is reset so that no links or flags of the template remain in use.
    association *a = mem_calloc_record(association);
    *a = *templ;
    a->label = copy_text(templ->label);
    a->content_types = copy_text(templ->content_types);
    a->program = copy_text(templ->program);
    a->head.flags = 0;
    a->head.depth = 0;
    a->head.parent = nullptr;
    add_to_list(association_list, a);
}

// Only an equal pair counts as a repeat. The same extensions with another type make a second
// entry, which stands in front and so decides in content_type_by_extension.
void extension_add(const extension_entry *templ) {
    if (!*templ->extensions || !*templ->content_type) return;
    for (list_entry *l = extension_list.next; l != &extension_list; l = l->next) {
        extension_entry *e = reinterpret_cast<extension_entry *>(l);
        if (!std::strcmp(e->extensions, templ->extensions) && !std::strcmp(e->content_type, templ->content_type)) {
            move_to_front(extension_list, l);
            return;
        }
    }
    extension_entry *e = mem_calloc_record(extension_entry);
    e->extensions = copy_text(templ->extensions);
    e->content_type = copy_text(templ->content_type);
    add_to_list(extension_list, e);
}

void types_free_all(void) {
    // Each round unlinks the first entry before freeing it, so the head's next pointer leads to a
    // live entry or back to the head, which ends the loop.
    while (!list_empty(association_list)) {
        association *a = reinterpret_cast<association *>(association_list.next);
        del_from_list(a);
        mem_free(a->content_types);
        mem_free(a->program);
        mem_free(a->label);
        mem_free(a);
    }
    while (!list_empty(extension_list)) {
        extension_entry *e = reinterpret_cast<extension_entry *>(extension_list.next);
        del_from_list(e);
        mem_free(e->extensions);
        mem_free(e->content_type);
        mem_free(e);
    }
    external_programs_free();
    // The hook stays null unless someone sets it, so it is tested before the call.
    if (association_managers_free_hook) association_managers_free_hook();
}

namespace {

const char *const builtin_extensions[][2] = {
    {"aif,aiff,aifc", "audio/x-aiff"},
    {"au,snd", "audio/basic"},
    {"avi", "video/x-msvideo"},
    {"deb", "application/x-debian-package"},
    {"dl", "video/dl"},
    {"dxf", "application/dxf"},
    {"dvi", "application/x-dvi"},
    {"fli", "video/fli"},
    {"g", "application/brlcad"},
    {"gbr", "application/gerber"},
    {"gif", "image/gif"},
    {"gl", "video/gl"},
    {"grb", "application/gerber"},
    {"jpg,jpeg,jpe", "image/jpeg"},
    {"mid,midi", "audio/midi"},
    {"mpeg,mpg,mpe", "video/mpeg"},
    {"pbm", "image/x-portable-bitmap"},
    {"pcb", "application/pcb"},
    {"pdf", "application/pdf"},
    {"pgm", "image/x-portable-graymap"},
    {"pgp", "application/pgp-signature"},
    {"png", "image/png"},
    {"pnm", "image/x-portable-anymap"},
    {"ppm", "image/x-portable-pixmap"},
    {"ppt", "application/powerpoint"},
    {"ps,eps,ai", "application/postscript"},
    {"qt,mov", "video/quicktime"},
    {"ra,rm,ram", "audio/x-pn-realaudio"},
    {"rtf", "application/rtf"},
    {"sch", "application/gschem"},
    {"svg", "image/svg"},
    {"swf", "application/x-shockwave-flash"},
    {"sxw", "application/x-openoffice"},
    {"tga", "image/targa"},
    {"tiff,tif", "image/tiff"},
    {"wav", "audio/x-wav"},
    {"xbm", "image/x-xbitmap"},
    {"xls", "application/excel"},
    {"xpm", "image/x-xpixmap"},
};

} // namespace

// A single configured entry is enough to leave out the whole table. Since each pair goes to the
// front, the list ends up in reverse table order, with "xpm" first.
void extensions_add_builtin(void) {
    if (!list_empty(extension_list)) return;
    for (const auto &pair : builtin_extensions) {
        extension_entry e{};
        // Dropping const is harmless because extension_add only reads the template's texts and
        // stores copies of them; the literals themselves never enter the list.
        e.extensions = const_cast<char *>(pair[0]);
        e.content_type = const_cast<char *>(pair[1]);
        extension_add(&e);
    }
}
