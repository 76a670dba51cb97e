<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>numerusplaceholders</name>
    <message numerus="yes">
        <source>%lld 个镜头</source>
        <translation>
            <numerusform>one shot</numerusform>
            <numerusform>%lld shots</numerusform>
        </translation>
    </message>
</context>
</TS>
