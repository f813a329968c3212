package com.orrindal;

public class Scene {
}
