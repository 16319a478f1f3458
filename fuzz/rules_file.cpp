// Loads the input as a rules file through the object cache (the file system serves it as
// "fuzz.rules"): the rules, their logic groups and the runtime set of each rule. Then every rule
// runs against the game logic, the collection is copied, and it is written and read back.
// Nothing may crash, hang or read outside its buffers.
#include <cstddef>
#include <cstdint>

#include "app/GameLogic.h"
#include "FuzzEnvironment.h"
#include "FuzzParts.h"
#include "propset/RuntimeProperties.h"
#include "rules/Rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryDirectory& files = fuzz::BeginInput();
    files.Put("fuzz.rules", fuzz::Bytes(data, data + size));
    fuzz::CacheScope cache;

    Handle<Rules> handle("fuzz.rules");
    Rules* rules = handle.GetPtr().Get();
    if (!rules)
        return 0;
    Set<String> names;
    rules->GetRuleNames(names);
    for (const String& name : names) {
        Rule* rule = rules->GetRule(name);
        if (rule && rule->IsActive() && !rule->IsEmpty())
            rule->EvaluateConditions();
    }
    rules->SetActive(true);
    rules->ExecuteAll();
    {
        Rules copy(*rules);
        copy.SetLogicProps(GetGameLogicProps());
    }
    fuzz::WriteAndReadBack(rules, GetMetaClassDescription<Rules>());
    return 0;
}
