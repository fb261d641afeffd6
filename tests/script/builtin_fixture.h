// Calling built-in functions the way the interpreter does: the argument list
// on the value stack, then the call frame, then the result off the stack.
#ifndef ZIVRA_TESTS_SCRIPT_BUILTIN_FIXTURE_H
#define ZIVRA_TESTS_SCRIPT_BUILTIN_FIXTURE_H

#include <functional>
#include <string>
#include <vector>

#include "script/builtin_objects.h"
#include "script/name_spaces.h"
#include "tests/script/script_fixture.h"

class BuiltinTest : public ScriptTest {
  protected:
    using arguments = std::vector<js_value *>;

    static js_value *I(int32_t n) { return new_int_value(n); }
    static js_value *F(double d) { return new_float_value(d); }
    static js_value *S(const char *text) { return new_string_value(js_copy_text(text, strlen(text))); }
    static js_value *U() { return new_value(JS_UNDEFINED, 0); }
    static js_value *N() { return new_value(JS_NULL, 0); }
    static js_value *B(int b) { return new_value(JS_BOOL, b); }

    // A run-time error leaves the interpreter's stop flag set for the next
    // slice; no other test should find it so.
    void TearDown() override {
        ScriptTest::TearDown();
        script_interrupt = 0;
    }

    void fresh_context() {
        script_context_free(context);
        script_interrupt = 0;
        context = script_context_new(nullptr, 1);
    }

    // The arguments as the interpreter hands them over: nothing, one value,
    // or a tree of argument cells.
    static js_value *argument_list(const arguments &args, size_t from = 0) {
        if (from >= args.size()) return nullptr;
        if (from + 1 == args.size()) return args[from];
        js_value *cell = new_value(JS_ARGCELL, pointer_word(args[from]));
        cell->word1 = pointer_word(argument_list(args, from + 1));
        return cell;
    }

    js_value *call_raw(int number, const arguments &args, js_variable *function = nullptr) {
        if (js_value *list = argument_list(args)) push_value(list, context);
        call_internal_function(context, number, function);
        js_value *result = pop_value(context);
        // The interpreter releases the reference to a method of a plain
        // value after the call, and the temporary variable with it.
        if (number == 203 && function) free_value(new_value(JS_VARREF, pointer_word(function)), context);
        return result;
    }

    // The result as "tag:text".
    std::string call(int number, const arguments &args, js_variable *function = nullptr) {
        js_value *v = call_raw(number, args, function);
        if (!v) return "nothing";
        return describe(v);
    }

    std::string describe(js_value *v) {
        int tag = v->tag;
        char *text = value_to_string(v, context);
        std::string out = std::to_string(tag) + ":" + text;
        js_mem_free(text);
        return out;
    }

    double call_float(int number, const arguments &args) {
        js_value *v = call_raw(number, args);
        EXPECT_EQ(v->tag, JS_FLOAT);
        double d = v->tag == JS_FLOAT ? *value_double(v) : -12345;
        free_value(v, context);
        return d;
    }

    js_variable *member(addrspace *space, const char *name) {
        return find_in_space(intern_name(name, context->name_table), space);
    }
    addrspace *global_space() { return context->current_scope; }
    addrspace *object(const char *name) { return word_pointer<addrspace>(member(global_space(), name)->value); }

    // A method of a plain value, as the interpreter's member step makes it.
    js_variable *plain_method(int32_t key, js_value *base) {
        js_variable *v = js_new(js_variable);
        v->key = key;
        v->tag = JS_BUILTIN;
        v->value = 203;
        v->second = pointer_word(base);
        return v;
    }

    // Element i of an array as "tag:text"; "none" when it does not exist.
    std::string element(addrspace *array, int i) {
        js_variable *v = member(array, std::to_string(i).c_str());
        if (!v) return "none";
        js_value *copy = new_value(JS_UNDEFINED, 0);
        deref_variable(v, copy, context);
        return describe(copy);
    }
    int32_t length_of(addrspace *array) {
        js_variable *v = member(array, "length");
        EXPECT_EQ(v->tag, JS_PROPERTY);
        return static_cast<int32_t>(v->second);
    }
};

#endif
