// Finding an agent by a name in another letter case against a hash-map find of the lower-cased
// name: 100, 1000 and 4000 live agents, each find naming the next agent of a shuffled list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "scene/Agent.h"
#include "scene/Node.h"

namespace {

// Names of the length scene agents have, some past the string's inline buffer.
std::string AgentName(int i) { return (i % 3 ? "obj_HarborCrate" : "Gull") + std::to_string(i); }

// The name with every other letter's case flipped.
std::string MixedCase(std::string name)
{
    for (size_t i = 0; i < name.size(); i += 2)
        name[i] = char(std::isupper((unsigned char)name[i]) ? std::tolower((unsigned char)name[i])
                                                             : std::toupper((unsigned char)name[i]));
    return name;
}

// The order the finds visit the agents in, the same for the figure and its floor.
std::vector<int> FindOrder(int count)
{
    std::vector<int> order(size_t(count), 0);
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    return order;
}

void BM_FindAgent(benchmark::State& state)
{
    if (!Node::HasPool())
        Node::CreatePool();
    const int count = int(state.range(0));
    std::vector<Ptr<Agent>> agents;
    for (int i = 0; i < count; ++i)
        agents.push_back(Agent::Create(String(AgentName(i).c_str()), Ptr<Scene>()));
    std::vector<String> queries;
    for (int i : FindOrder(count))
        queries.push_back(String(MixedCase(AgentName(i)).c_str()));
    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Agent::FindAgent(queries[next]));
        next = next + 1 == queries.size() ? 0 : next + 1;
    }
    if (Agent::FindAgent(queries[0]).Get() != agents[size_t(FindOrder(count)[0])].Get())
        state.SkipWithError("the agent was not found");
    for (Ptr<Agent>& agent : agents)
        Agent::Destroy(agent);
}
BENCHMARK(BM_FindAgent)->Arg(100)->Arg(1000)->Arg(4000);

// The floor: a standard hash map from lower-cased names, asked with names already lower-cased.
void BM_HashFindLowerCased(benchmark::State& state)
{
    const int count = int(state.range(0));
    std::vector<std::unique_ptr<char[]>> objects;
    std::unordered_map<String, void*> index;
    for (int i = 0; i < count; ++i) {
        objects.emplace_back(new char[sizeof(Agent)]);
        index[String(AgentName(i).c_str()).LowerCaseCopy()] = objects.back().get();
    }
    std::vector<String> queries;
    for (int i : FindOrder(count))
        queries.push_back(String(AgentName(i).c_str()).LowerCaseCopy());
    size_t next = 0;
    for (auto _ : state) {
        auto it = index.find(queries[next]);
        benchmark::DoNotOptimize(it == index.end() ? nullptr : it->second);
        next = next + 1 == queries.size() ? 0 : next + 1;
    }
}
BENCHMARK(BM_HashFindLowerCased)->Arg(100)->Arg(1000)->Arg(4000);

} // namespace
