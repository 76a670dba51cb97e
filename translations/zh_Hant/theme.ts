<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>theme</name>
    <message>
        <source>你在这个项目里是「仅查看」权限，可以浏览但不能新增或修改%@。如需编辑，请联系项目所有者调整权限。</source>
        <translation>你在這個專案裡是「僅檢視」權限，可以瀏覽但不能新增或修改%@。如需編輯，請聯絡專案擁有者調整權限。</translation>
    </message>
    <message>
        <source>你在这个项目里是「可改状态」权限，可以修改镜头拍摄状态，但不能新增或修改%@。如需编辑，请联系项目所有者调整权限。</source>
        <translation>你在這個專案裡是「可改狀態」權限，可以修改鏡頭拍攝狀態，但不能新增或修改%@。如需編輯，請聯絡專案擁有者調整權限。</translation>
    </message>
    <message>
        <source>当前操作无法完成，请刷新权限后重试。</source>
        <translation>目前操作無法完成，請重新整理權限後再試。</translation>
    </message>
    <message>
        <source>多种状态</source>
        <translation>多種狀態</translation>
    </message>
</context>
</TS>
