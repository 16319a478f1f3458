-- demo_properties.lua: property sets hold keys with typed values. A set can have parent sets
-- whose keys it inherits, and scripts can ask to be called when a key changes: the engine calls
-- them between the steps of the frame in which the change happened.

function OnMoodChanged(key, value)
    SayAtFrame("callback: the hero's \"Mood\" is now \"" .. tostring(value) .. "\"")
end

function DemoProperties()
    -- Two sets made in the object cache only: the hero inherits from the defaults.
    Create("demo_defaults.prop", false, true)
    Create("demo_hero.prop", false, true)
    PropertyCreate("demo_defaults.prop", "Mood", "String", "calm")
    PropertyCreate("demo_defaults.prop", "Speed", "float", 2)
    PropertyAddGlobal("demo_hero.prop", "demo_defaults.prop")
    Say("property set \"demo_hero.prop\" inherits \"Mood\" = \"" .. PropertyGet("demo_hero.prop", "Mood")
        .. "\" from \"demo_defaults.prop\"")

    PropertyAddKeyCallback("demo_hero.prop", "Mood", OnMoodChanged)
    PropertySet("demo_hero.prop", "Mood", "curious")
    Yield()
    PropertySet("demo_hero.prop", "Mood", "brave")
    Yield()
end
