// The end-to-end drawing scene: map pieces (a floor and two walls), a character, a camouflaged
// object, a mech body with part models and texture, two point lights, two translucent
// registrations, the environment ball and one multi-texture layer in two views, with the
// microprogram tables holding forged uploads of the render queue's known programs. Each frame
// moves the camera and runs the display-list frame, the sortie flip and the kick into the render
// queue (headless, hashing).
#pragma once

// False when the scene does not fit in the display-list memory.
bool draw_scene_setup();
// Frame f: its display list built, flipped and last frame's list kicked; not yet presented.
void draw_scene_frame(int f);
void draw_scene_teardown();
