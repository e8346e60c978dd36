// The gallery window's page: follows the theme, then builds the gallery into "app".
import { h, render } from 'preact';
import { followTheme } from '../shared/page.js';
import { GalleryPage } from './GalleryPage.js';
import './main.css';

followTheme();
render(h(GalleryPage, null), document.getElementById('app'));
