#pragma once
// An object on its own device and scene, lit by a group of eight lights: six point lights (the
// third and fifth bump lights) and two directional lights, spread around it. Benchmarks of a
// plain-road draw's per-object work use it.
#include <memory>
#include <string>
#include <vector>

#include "core/math/Color.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "render/objects/LightInstance.h"
#include "render/objects/LightType.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "support/HeadlessDevice.h"

namespace bench {

struct LitStatue {
    LitStatue(const String& group, float minDistance)
    {
        if (!Node::HasPool())
            Node::CreatePool();
        object = Agent::Create(String("Statue"), Ptr<Scene>(&scene));
        object->mpNode->SetLocalPosition(Vector3(1.0f, 0.0f, 2.0f));
        object->mpNode->SetLocalQuaternion(Quaternion(0.0f, 0.38268343f, 0.0f, 0.92387953f));
        Set<String> groups;
        groups.insert(group);
        for (int i = 0; i < 8; ++i) {
            lightAgents.push_back(Agent::Create(String(("Lamp" + std::to_string(i)).c_str()), Ptr<Scene>(&scene)));
            lightAgents.back()->mpNode->SetLocalPosition(Vector3((float)(i % 3) * 2.0f - 2.0f, (float)i, 3.0f - i));
            lights.push_back(std::make_unique<LightInstance>(lightAgents.back()));
            LightInstance* light = lights.back().get();
            light->mLightType = i < 6 ? LightType::kPoint : LightType::kDirectional;
            light->mbBumpLight = i == 2 || i == 4;
            light->mColor = Color(1.0f, 0.9f, 0.8f, 1.0f);
            light->mMaxDistance = 10.0f;
            light->mMinDistance = minDistance;
            light->SetGroups(groups);
        }
    }
    ~LitStatue()
    {
        lights.clear();
        for (Ptr<Agent>& agent : lightAgents)
            Agent::Destroy(agent);
        Agent::Destroy(object);
    }

    test::HeadlessDevice device;
    Scene scene;
    Ptr<Agent> object;
    std::vector<Ptr<Agent>> lightAgents;
    std::vector<std::unique_ptr<LightInstance>> lights;
};

} // namespace bench
