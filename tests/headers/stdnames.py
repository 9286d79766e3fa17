"""The standard library's names the tree uses and the headers that declare them, for
check_includes.py: a file that writes std::NAME (or one of the unqualified names at the end: C's
integer types, C's functions called without std::, assert) includes one of NAME's headers itself.
A name missing here is reported, so the table grows with the code."""

_C = {"cstring": "string.h", "cstdio": "stdio.h", "cstdlib": "stdlib.h", "cmath": "math.h",
      "cctype": "ctype.h", "ctime": "time.h", "cstdint": "stdint.h", "cstddef": "stddef.h",
      "cerrno": "errno.h", "cstdarg": "stdarg.h", "csignal": "signal.h", "csetjmp": "setjmp.h",
      "climits": "limits.h", "cfloat": "float.h", "cwchar": "wchar.h", "cinttypes": "inttypes.h",
      "cuchar": "uchar.h", "clocale": "locale.h", "cfenv": "fenv.h", "cassert": "assert.h"}

# Headers whose synopsis includes <initializer_list> (and declares std::begin, std::end, ...).
_CONTAINERS = ["array", "deque", "forward_list", "list", "map", "regex", "set", "span", "string",
               "string_view", "unordered_map", "unordered_set", "vector"]
_WITH_INITIALIZER_LIST = ["initializer_list", "utility", "algorithm", "random", "valarray"] + _CONTAINERS
_SIZE_T = ["cstddef", "cstdio", "cstdlib", "cstring", "ctime", "cwchar", "cuchar"]
_STREAMS = ["ios", "iostream", "istream", "ostream", "fstream", "sstream", "iomanip", "streambuf"]

_TABLE = {
    "algorithm": """min max clamp minmax sort stable_sort partial_sort nth_element find find_if find_if_not
        find_end find_first_of adjacent_find search search_n count count_if equal mismatch
        all_of any_of none_of for_each for_each_n copy copy_n copy_if copy_backward move_backward
        fill fill_n transform generate generate_n remove_if remove_copy remove_copy_if replace
        replace_if replace_copy unique unique_copy reverse reverse_copy rotate rotate_copy shuffle
        sample partition stable_partition partition_point is_partitioned is_sorted is_sorted_until
        lower_bound upper_bound equal_range binary_search merge inplace_merge includes set_union
        set_intersection set_difference set_symmetric_difference push_heap pop_heap make_heap
        sort_heap is_heap max_element min_element minmax_element lexicographical_compare
        next_permutation prev_permutation iter_swap swap_ranges""",
    "numeric": "iota accumulate inner_product adjacent_difference partial_sum reduce gcd lcm midpoint "
               "transform_reduce exclusive_scan inclusive_scan",
    "memory": "unique_ptr make_unique make_unique_for_overwrite shared_ptr make_shared weak_ptr enable_shared_from_this addressof "
              "allocator default_delete static_pointer_cast dynamic_pointer_cast uninitialized_copy "
              "uninitialized_fill destroy_at construct_at to_address align",
    "functional": "function invoke bind ref cref placeholders reference_wrapper mem_fn less greater "
                  "equal_to not_equal_to less_equal greater_equal plus minus multiplies identity bit_and "
                  "bit_or logical_and logical_or negate not_fn bad_function_call",
    "mutex": "mutex recursive_mutex timed_mutex recursive_timed_mutex lock_guard unique_lock scoped_lock call_once "
             "once_flag try_lock lock adopt_lock defer_lock try_to_lock",
    "shared_mutex": "shared_mutex shared_timed_mutex shared_lock",
    "condition_variable": "condition_variable condition_variable_any cv_status notify_all_at_thread_exit",
    "thread": "thread this_thread jthread",
    "atomic": "atomic atomic_ref atomic_flag memory_order memory_order_relaxed memory_order_acquire "
              "memory_order_release memory_order_acq_rel memory_order_seq_cst memory_order_consume "
              "atomic_thread_fence atomic_signal_fence",
    "chrono": "chrono",
    "filesystem": "filesystem",
    "numbers": "numbers",
    "limits": "numeric_limits float_round_style float_denorm_style",
    "fstream": "ifstream ofstream fstream basic_ifstream basic_ofstream basic_fstream filebuf",
    "sstream": "stringstream istringstream ostringstream basic_stringstream stringbuf",
    "iostream": "cout cerr cin clog wcout wcerr",
    "iomanip": "setw setfill setprecision setbase quoted put_time get_time",
    "string": "string wstring u8string u16string u32string basic_string to_string to_wstring stoi stol stoll "
              "stoul stoull stof stod stold",
    "string_view": "string_view wstring_view u8string_view u16string_view u32string_view basic_string_view",
    "vector": "vector",
    "deque": "deque",
    "list": "list",
    "forward_list": "forward_list",
    "map": "map multimap",
    "set": "set multiset",
    "unordered_map": "unordered_map unordered_multimap",
    "unordered_set": "unordered_set unordered_multiset",
    "array": "array to_array",
    "span": "span dynamic_extent as_bytes as_writable_bytes",
    "bitset": "bitset",
    "optional": "optional nullopt nullopt_t make_optional bad_optional_access",
    "any": "any any_cast make_any bad_any_cast",
    "variant": "variant visit holds_alternative get_if monostate variant_size bad_variant_access",
    "tuple": "tuple make_tuple tie forward_as_tuple tuple_cat apply make_from_tuple tuple_size tuple_element ignore",
    "utility": "pair make_pair forward exchange declval as_const index_sequence make_index_sequence "
               "integer_sequence make_integer_sequence index_sequence_for in_place in_place_t "
               "piecewise_construct cmp_less cmp_greater cmp_equal in_range",
    "exception": "exception exception_ptr current_exception rethrow_exception make_exception_ptr terminate "
                 "uncaught_exceptions nested_exception throw_with_nested rethrow_if_nested set_terminate",
    "stdexcept": "runtime_error logic_error out_of_range invalid_argument overflow_error underflow_error "
                 "length_error range_error domain_error",
    "new": "bad_alloc bad_array_new_length nothrow nothrow_t launder align_val_t set_new_handler",
    "typeinfo": "type_info bad_cast bad_typeid",
    "typeindex": "type_index",
    "system_error": "system_error error_code error_condition error_category generic_category "
                    "system_category make_error_code is_error_code_enum",
    "charconv": "to_chars from_chars chars_format to_chars_result from_chars_result",
    "random": "random_device mt19937 mt19937_64 minstd_rand minstd_rand0 default_random_engine "
              "uniform_int_distribution uniform_real_distribution normal_distribution "
              "bernoulli_distribution discrete_distribution seed_seq generate_canonical",
    "regex": "regex wregex smatch cmatch wsmatch sregex_iterator cregex_iterator regex_search regex_match "
             "regex_replace regex_error regex_constants sub_match match_results sregex_token_iterator",
    "bit": "endian bit_cast popcount countl_zero countr_zero countl_one countr_one rotl rotr has_single_bit "
           "bit_width bit_ceil bit_floor byteswap",
    "compare": "strong_ordering weak_ordering partial_ordering compare_three_way",
    "source_location": "source_location",
    "locale": "locale use_facet has_facet ctype codecvt",
    "iterator": "istreambuf_iterator ostreambuf_iterator istream_iterator ostream_iterator back_inserter "
                "front_inserter inserter back_insert_iterator iterator_traits reverse_iterator "
                "make_reverse_iterator move_iterator make_move_iterator distance advance next prev "
                "random_access_iterator_tag bidirectional_iterator_tag forward_iterator_tag",
    "type_traits": """is_same is_same_v enable_if enable_if_t decay decay_t conditional conditional_t
        remove_pointer remove_pointer_t remove_cv remove_cv_t remove_cvref remove_cvref_t
        remove_reference remove_reference_t remove_const remove_const_t add_const add_const_t
        add_pointer add_pointer_t add_lvalue_reference_t is_integral is_integral_v is_floating_point
        is_floating_point_v is_signed is_signed_v is_unsigned is_unsigned_v is_arithmetic
        is_arithmetic_v is_pointer is_pointer_v is_enum is_enum_v is_void is_void_v is_base_of
        is_base_of_v is_abstract is_abstract_v is_constructible is_constructible_v
        is_default_constructible is_default_constructible_v is_member_object_pointer
        is_member_object_pointer_v is_member_function_pointer_v is_trivially_copyable
        is_trivially_copyable_v is_convertible is_convertible_v is_class_v is_function_v
        is_invocable is_invocable_v is_reference_v is_const_v is_empty_v is_polymorphic_v
        is_standard_layout_v is_trivial_v is_copy_constructible_v is_move_constructible_v
        is_nothrow_move_constructible_v is_array_v is_lvalue_reference_v is_scalar_v
        is_fundamental_v make_unsigned make_unsigned_t make_signed make_signed_t common_type
        common_type_t invoke_result invoke_result_t underlying_type underlying_type_t true_type
        false_type integral_constant bool_constant void_t type_identity type_identity_t
        is_constant_evaluated aligned_storage_t alignment_of_v extent_v rank_v""",
    "cstring": "memcpy memset memcmp memmove memchr strlen strcmp strncmp strchr strrchr strcpy strncpy "
               "strstr strerror strcat strncat strtok strspn strcspn strpbrk strcoll strxfrm",
    "cstdlib": "malloc calloc realloc free atoi atol atoll atof strtol strtoul strtoll strtoull strtod strtof "
               "strtold getenv labs llabs div ldiv exit abort atexit quick_exit _Exit system qsort "
               "bsearch rand srand aligned_alloc mblen mbtowc wctomb",
    "cstdio": "printf fprintf snprintf sprintf vsnprintf vfprintf vprintf sscanf fscanf scanf fopen fclose "
              "fread fwrite fseek ftell fflush fgets fputs puts rename tmpfile tmpnam perror FILE "
              "ferror feof fgetc fputc putc getc putchar getchar ungetc setvbuf rewind fgetpos fsetpos "
              "fpos_t clearerr",
    "cmath": "sin cos tan asin acos atan atan2 sinh cosh tanh sqrt cbrt pow exp exp2 expm1 log log2 log10 "
             "log1p floor ceil round lround llround trunc fmod fabs hypot nearbyint rint lrint llrint "
             "isnan isinf isfinite isnormal signbit frexp ldexp modf copysign fmin fmax fdim nan "
             "remainder remquo fma ilogb logb scalbn erf erfc tgamma lgamma fpclassify",
    "cctype": "isdigit isalpha isalnum isspace isxdigit tolower toupper isupper islower ispunct isprint "
              "iscntrl isgraph isblank",
    "ctime": "time time_t tm strftime localtime gmtime mktime difftime clock clock_t asctime ctime "
             "timespec localtime_r gmtime_r",
    "cstddef": "ptrdiff_t nullptr_t byte max_align_t to_integer",
    "cstdint": "int8_t int16_t int32_t int64_t uint8_t uint16_t uint32_t uint64_t intptr_t uintptr_t "
               "intmax_t uintmax_t int_least8_t int_least16_t int_least32_t int_least64_t "
               "uint_least8_t uint_least16_t uint_least32_t uint_least64_t int_fast8_t int_fast16_t "
               "int_fast32_t int_fast64_t uint_fast8_t uint_fast16_t uint_fast32_t uint_fast64_t",
    "cstdarg": "va_list",
    "csetjmp": "jmp_buf longjmp setjmp",
    "csignal": "signal raise sig_atomic_t",
    "cwchar": "wcslen wcscmp wcscpy mbstate_t wint_t mbrtowc wcrtomb wmemcpy wmemset",
    "cuchar": "mbrtoc16 c16rtomb mbrtoc32 c32rtomb",
    "cinttypes": "imaxabs strtoimax strtoumax",
    "cfenv": "fegetround fesetround feclearexcept fetestexcept",
    "clocale": "setlocale localeconv lconv",
    "cassert": "assert",
}

# Names more than one header declares, with every header that does.
_MANY = {
    "size_t": _SIZE_T,
    "abs": ["cstdlib", "cmath"],
    "remove": ["algorithm", "cstdio"],
    "move": ["utility", "algorithm"],
    "swap": ["utility", "algorithm"] + _CONTAINERS + ["tuple", "optional", "variant", "memory", "functional",
                                                      "any", "bitset"],
    "hash": ["functional", "string", "string_view", "memory", "optional", "variant", "vector", "bitset",
             "typeindex", "thread", "system_error", "filesystem", "unordered_map", "unordered_set"],
    "initializer_list": _WITH_INITIALIZER_LIST,
    "begin": _CONTAINERS + ["iterator"], "end": _CONTAINERS + ["iterator"],
    "cbegin": _CONTAINERS + ["iterator"], "cend": _CONTAINERS + ["iterator"],
    "rbegin": _CONTAINERS + ["iterator"], "rend": _CONTAINERS + ["iterator"],
    "size": _CONTAINERS + ["iterator"], "ssize": _CONTAINERS + ["iterator"],
    "data": _CONTAINERS + ["iterator"], "empty": _CONTAINERS + ["iterator"],
    "erase": ["string", "deque", "forward_list", "list", "vector"],
    "erase_if": ["string", "deque", "forward_list", "list", "vector", "map", "set", "unordered_map",
                 "unordered_set"],
    "getline": ["string", "istream"],
    "char_traits": ["string", "string_view"],
    "ios": _STREAMS, "ios_base": _STREAMS, "streamsize": _STREAMS, "streamoff": _STREAMS, "fpos": _STREAMS,
    "ostream": ["ostream", "iostream", "fstream", "sstream"],
    "istream": ["istream", "iostream", "fstream", "sstream"],
    "endl": ["ostream", "iostream"],
    # The stream manipulators of <ios>, reached through every stream header.
    "hex": _STREAMS, "dec": _STREAMS, "oct": _STREAMS, "boolalpha": _STREAMS, "noboolalpha": _STREAMS,
    "fixed": _STREAMS, "scientific": _STREAMS, "uppercase": _STREAMS, "showbase": _STREAMS,
    "errc": ["system_error", "charconv"],
    "get": ["tuple", "utility", "array", "variant"],
    "tolower": ["cctype", "locale"], "toupper": ["cctype", "locale"],
    "isspace": ["cctype", "locale"], "isdigit": ["cctype", "locale"], "isalpha": ["cctype", "locale"],
    "isalnum": ["cctype", "locale"], "isxdigit": ["cctype", "locale"], "isupper": ["cctype", "locale"],
    "islower": ["cctype", "locale"], "isprint": ["cctype", "locale"], "ispunct": ["cctype", "locale"],
    "literals": ["string", "chrono", "string_view", "complex"],
}

# Names the tree writes without "std::" that the standard declares: C's types.
UNQUALIFIED = set(_TABLE["cstdint"].split())
# C's functions (and assert), taken for the standard's where a file calls them without "std::"
# and neither it nor the project declares a function of the name.
C_CALLS = {_name for _header in ("cstring", "cstdlib", "cstdio", "cmath", "cctype", "ctime", "cwchar",
                                 "cuchar", "cinttypes", "cfenv", "clocale", "csignal", "csetjmp", "cassert")
           for _name in _TABLE[_header].split()} - {"FILE", "time_t", "tm", "clock_t", "timespec", "fpos_t",
                                                      "mbstate_t", "wint_t", "lconv", "jmp_buf", "sig_atomic_t"}

HEADERS = {}
for _header, _names in _TABLE.items():
    for _name in _names.split():
        HEADERS.setdefault(_name, set()).add(_header)
for _name, _headers in _MANY.items():
    HEADERS[_name] = set(_headers)
for _name in list(HEADERS):
    for _header in list(HEADERS[_name]):
        if _header in _C:
            HEADERS[_name].add(_C[_header])
