// The scenes of the intro, in the order run_intro calls them.  They act on
// the one IntroState and the screen, and call the services with plain values.
#pragma once

namespace intro {

// The whole intro, from the star field to the title picture.
void run_intro();

// Star field.
void create_star_field();  // fills the star arrays; draws nothing
void fly_star_field();     // 70 frames flying outward from the centre
void rescatter_stars();    // new positions for stars 0..500, each plotted
void redraw_stars();       // plots all 1001 stars in their colours

// Banner lettering.
void type_banner();  // "MORVILAND-SOFTWARE" letter by letter under laser wedges

// Interlude.
void falling_sweeps();    // two falling tone sweeps
void twin_discs();        // two shrinking discs rising from the bottom corners
void flash_background();  // ten flashes of the background
void show_caption();      // "PRÄSENTIERT" between two jingles

// Title picture.
void load_picture_buffer();  // reads "Titel.dat" into picture_buffer
void show_title_picture();   // shows it with a rising sweep, waits 1 s

}  // namespace intro
