// The two mechanisms of the animation, seen from the viewpoint of one frame.
//
//   povray -D +W1000 +H600 Declare=Frame=N mechanisms.pov      (N = 0..23)
//
// The mechanisms never move. The viewpoint turns about the x axis, which is
// parallel to every cylinder: frame N is turned 15*(N+1) degrees from frame
// 23. At 0 and 180 degrees the crank axes (y) stand upright and the two
// mechanisms, set apart along y, lie one above the other; at 90 and 270 the
// view runs down the crank axes and they overlap.

#version 3.7;

#ifndef (Frame)
  #declare Frame = 23;
#end
#declare ViewTurn = mod(15*(Frame + 1), 360);

global_settings { assumed_gamma 1.0 max_trace_level 6 }
background { rgb 0 }

// Orthographic, so both mechanisms keep their size and place across the
// picture in every frame; 20 x 12 units on 1000 x 600 pixels. The turning
// axis lands 12 pixels above the middle row, which centres the drawing in
// the rows the player can always show.
#declare CamDrop = -0.24;
camera {
  orthographic
  location <0, CamDrop, -60>
  look_at <0, CamDrop, 0>
  right x*20
  up y*12
  rotate x*ViewTurn
}

// The light rides with the viewer; it is near enough that a face square to
// the view shades smoothly from white at the middle to its own colour at the
// picture's ends. Nothing casts a shadow: with a parallel view and a light
// at a finite distance, shadows would fall beside the parts as dark ghosts.
light_source { <0, CamDrop, -60> rgb 1 rotate x*ViewTurn }

#include "parts.inc"
#include "loop_engine.inc"
#include "twin_engine.inc"

// Apart along the crank axes; the loop engine sits on the +y side.
object { LoopEngine translate <-3.10, 3.45, 0> no_shadow }
object { TwinEngine translate <0, -3.45, 0> no_shadow }
