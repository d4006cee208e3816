// The class vocabulary (three sorted tables) and the traversal of an object
// with its slaves.
#include <array>

#include "glyph.h"

namespace presentation {

namespace {

struct ClassRow {
    LONG classCode;
    ClassProcedure procedure;
};

struct StructureRow {
    LONG classCode;
    StructureProcedure procedure;
};

struct PriorityRow {
    LONG classCode;
    PresentationCode key;
};

// Binary search over a table sorted by classCode, which the static_assert below enforces. Codes
// outside the first-to-last range return at once. For example, 200 lies between 160 and 306, so
// the loop ends with low equal to high and returns nullptr.
template <class Row, size_t N>
const Row* FindRow(const std::array<Row, N>& table, LONG classCode) {
    if (N == 0 || classCode < table[0].classCode || classCode > table[N - 1].classCode) return nullptr;
    size_t low = 0, high = N;
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (table[middle].classCode == classCode) return &table[middle];
        if (classCode < table[middle].classCode)
            high = middle;
        else
            low = middle + 1;
    }
    return nullptr;
}

// F and T are short aliases that keep the class table compact.
constexpr ClassProcedure F = ProcFixed;
constexpr ClassProcedure T = ProcTextDriven;

// Classes 1 to 160 in order, then the engine's and cartographic classes.
constexpr std::array<ClassRow, 167> kClassProcedures{{
    {1, ProcAdmArea},  {2, F},   {3, T},          {4, T},   {5, F},   {6, F},   {7, F},   {8, F},
    {9, F},            {10, T},  {11, F},         {12, T},  {13, T},  {14, F},  {15, F},  {16, F},
    {17, F},           {18, F},  {19, F},         {20, T},  {21, F},  {22, F},  {23, F},  {24, nullptr},
    {25, F},           {26, F},  {27, F},         {28, F},  {29, F},  {30, F},  {31, F},  {32, F},
    {33, F},           {34, F},  {35, F},         {36, F},  {37, F},  {38, F},  {39, T},  {40, F},
    {41, T},           {42, F},  {43, F},         {44, T},  {45, F},  {46, T},  {47, F},  {48, T},
    {49, F},           {50, F},  {51, T},         {52, F},  {53, F},  {54, F},  {55, F},  {56, F},
    {57, F},           {58, ProcFogSignal},       {59, F},  {60, F},  {61, F},  {62, F},  {63, F},
    {64, F},           {65, F},  {66, F},         {67, T},  {68, T},  {69, F},  {70, F},  {71, F},
    {72, T},           {73, T},  {74, T},         {75, ProcLights},   {76, F},  {77, F},  {78, F},
    {79, F},           {80, F},  {81, T},         {82, T},  {83, T},  {84, ProcMooring},  {85, F},
    {86, ProcObstruction},       {87, T},         {88, T},  {89, F},  {90, F},  {91, F},  {92, T},
    {93, F},           {94, F},  {95, F},         {96, T},  {97, F},  {98, F},  {99, F},  {100, F},
    {101, ProcRadarReflector},   {102, T},        {103, F}, {104, T}, {105, F}, {106, F}, {107, F},
    {108, F},          {109, F}, {110, F},        {111, F}, {112, ProcRestrictedArea},    {113, F},
    {114, F},          {115, F}, {116, F},        {117, F}, {118, F}, {119, T}, {120, T}, {121, ProcSeabed},
    {122, ProcShorelineConstruction},             {123, F}, {124, F}, {125, F}, {126, F}, {127, F},
    {128, F},          {129, ProcSoundings},      {130, F}, {131, F}, {132, F}, {133, T}, {134, F},
    {135, T},          {136, F}, {137, F},        {138, F}, {139, F}, {140, F}, {141, F}, {142, F},
    {143, F},          {144, T}, {145, F},        {146, F}, {147, T}, {148, T}, {149, T}, {150, F},
    {151, F},          {152, F}, {153, ProcRock}, {154, F}, {155, F}, {156, F}, {157, F}, {158, F},
    {159, ProcWreck},  {160, T}, {306, F},        {308, F}, {500, F}, {501, F}, {502, F}, {504, ProcTexts},
    {53355, F},
}};

// A row with a null procedure and an absent class both give nullptr from FindStructureProcedure,
// so such rows behave as if missing.
constexpr std::array<StructureRow, 23> kStructureProcedures{{
    {5, nullptr},   {6, nullptr},   {7, nullptr},   {8, nullptr},       {9, nullptr},       {12, StructBuilding},
    {14, nullptr},  {15, nullptr},  {16, nullptr},  {17, nullptr},      {18, nullptr},      {19, nullptr},
    {39, StructDaymark},            {58, nullptr},  {74, StructLandmark}, {75, StructLight}, {76, nullptr},
    {77, nullptr},  {84, StructMooring},            {87, StructPlatform}, {90, StructPile},  {122, StructShoreline},
    {144, nullptr},
}};

// Priorities are not stored here. Each row names a presentation code whose priority is asked of
// the renderer.
constexpr std::array<PriorityRow, 90> kPriorityKeys{{
    {1, 4},      {2, 6},      {3, 13},     {4, 16},     {10, 114},   {11, 117},   {12, 121},   {13, 227},
    {20, 231},   {23, 246},   {25, 250},   {26, 255},   {27, 262},   {30, 269},   {31, 277},   {32, 279},
    {34, 282},   {35, 303},   {37, 310},   {38, 312},   {41, 337},   {45, 346},   {46, 350},   {47, 355},
    {48, 358},   {49, 365},   {50, 368},   {51, 370},   {53, 377},   {54, 386},   {55, 388},   {56, 399},
    {57, 402},   {59, 407},   {60, 415},   {61, 417},   {62, 424},   {63, 426},   {65, 433},   {66, 437},
    {67, 441},   {68, 444},   {69, 453},   {74, 460},   {78, 535},   {79, 539},   {80, 542},   {82, 546},
    {83, 552},   {84, 557},   {86, 569},   {87, 621},   {88, 625},   {91, 630},   {92, 634},   {95, 653},
    {96, 656},   {97, 662},   {98, 688},   {100, 693},  {109, 726},  {112, 781},  {114, 800},  {116, 803},
    {117, 807},  {118, 811},  {120, 817},  {121, 837},  {122, 822},  {125, 847},  {128, 870},  {133, 876},
    {134, 880},  {135, 884},  {136, 886},  {137, 890},  {138, 894},  {139, 898},  {140, 902},  {141, 906},
    {142, 910},  {151, 1000}, {152, 1006}, {154, 1017}, {155, 1021}, {156, 1040}, {158, 1046}, {159, 1049},
    {160, 914},  {308, 1093},
}};

// Strictly ascending, so a duplicate code also fails the static_assert.
template <class Row, size_t N>
constexpr bool Ascending(const std::array<Row, N>& table) {
    for (size_t i = 1; i < N; ++i)
        if (table[i - 1].classCode >= table[i].classCode) return false;
    return true;
}
static_assert(Ascending(kClassProcedures) && Ascending(kStructureProcedures) && Ascending(kPriorityKeys));

// Objects are the same when they share a pointer, or when both GUIDs are readable, equal and not
// GUID_NULL. A failed get_GUID makes them different.
bool SameObject(IGeoObject* a, IGeoObject* b) {
    if (a == b) return true;
    GUID ga{}, gb{};
    return SUCCEEDED(a->get_GUID(&ga)) && SUCCEEDED(b->get_GUID(&gb)) && ga == gb && ga != GUID_NULL;
}

}  // namespace

ClassProcedure FindClassProcedure(LONG classCode) {
    const ClassRow* row = FindRow(kClassProcedures, classCode);
    return row ? row->procedure : nullptr;
}

StructureProcedure FindStructureProcedure(LONG classCode) {
    const StructureRow* row = FindRow(kStructureProcedures, classCode);
    return row ? row->procedure : nullptr;
}

// Returns -1 when the class has no key, there is no renderer, or GetCodePriority returns anything
// but S_OK.
LONG GetClassPriority(ISymbolRenderer* renderer, LONG classCode) {
    const PriorityRow* row = FindRow(kPriorityKeys, classCode);
    if (!row || !renderer) return -1;
    LONG priority = -1;
    return renderer->GetCodePriority(row->key, &priority) == S_OK ? priority : -1;
}

// Classes the object from its own data rather than the caller's code, pushes it on the structure
// stack, traverses its slaves depth-first, then runs its class procedure. A master's structure
// procedure therefore runs before its slaves and its class procedure after them.
LONG_PTR TraverseObject(const Call& call) {
    Call c = call;
    c.classCode = ClassOf(c.object);
    DrawState& s = State();
    // The stack bounds the traversal: the chain of masters holds at most
    // kStructureStackSize objects, so deeper slaves are not visited.
    if (s.depth >= kStructureStackSize) return 0;
    // structureCode is 0 unless a structure procedure supplies one.
    s.stack[s.depth] = StructureEntry{c.object, 0};
    ++s.depth;
    // The structure procedure's result stays on the master's entry while its slaves are traversed.
    if (StructureProcedure sp = FindStructureProcedure(c.classCode)) s.stack[s.depth - 1].structureCode = sp(c);

    ForEachSlave(c.object, [&](IGeoObject* slave) {
        // A slave that is already one of its own masters would loop.
        for (LONG i = 0; i < s.depth; ++i)
            if (SameObject(s.stack[i].object, slave)) return true;
        // Each slave gets a copy of the call with only the object changed; its class code is
        // recomputed on entry. The slave's result is discarded.
        Call sc = c;
        sc.object = slave;
        TraverseObject(sc);
        return true;
    });

    LONG_PTR result;
    // Without a class procedure, the object pointer itself is returned.
    if (ClassProcedure cp = FindClassProcedure(c.classCode))
        result = cp(c);
    else
        result = reinterpret_cast<LONG_PTR>(c.object);
    // This pop pairs with the push above; the early return for a full stack happens before any
    // push.
    --s.depth;
    return result;
}

}  // namespace presentation
