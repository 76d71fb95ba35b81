# Parses report.xml with python's XML parser (a real one: a report that is not well-formed fails
# here) and prints one line per image_filename, filename and recovered_to element: its tag and its
# text's UTF-8 bytes in hex.
import sys
import xml.etree.ElementTree as ET
ns = '{http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML}'
for e in ET.parse(sys.argv[1]).getroot().iter():
    tag = e.tag.replace(ns, '')
    if tag in ('image_filename', 'filename', 'recovered_to'):
        print(tag, (e.text or '').encode('utf-8').hex())
