-- Builds a small scene with the host's own maps, animates a parameter, saves the
-- scene, loads it back and prints what came back.
--   zosl script examples/scripts/checker_scene.lua

local checks = zosl.create("Checker", "checks")
checks.color1 = zosl.Color(0.1, 0.1, 0.1)
checks.color2 = zosl.Color(0.9, 0.8, 0.2)

-- Keys at 0 and 1 second (4800 ticks); values in between are interpolated.
checks:setKey("color2", 0, zosl.Color(0, 0, 0))
checks:setKey("color2", 4800, zosl.Color(1, 1, 1))
zosl.time = 2400
zosl.log("color2 at half a second:", checks.color2)

local image = zosl.create("Bitmap", "photo")
image.filename = "photo.png"           -- resolved against the script's folder when loaded

-- Errors are script errors with the host's text; pcall catches them.
local ok, err = pcall(function() checks.color1 = 0.5 end)
zosl.log("setting a colour to a number:", err)

local path = os.tmpname() .. ".zscn"
zosl.save(path)
zosl.reset()
zosl.log("objects after reset:", #zosl.objects())
zosl.load(path)
for _, obj in ipairs(zosl.objects()) do
    zosl.log("loaded", zosl.name(obj), tostring(obj))
end
zosl.log("color2 still animated:", zosl.get("checks").color2)
os.remove(path)
