-- An admin creating an invite link at the moment the owner demoted or
-- removed them could keep the link: the creation checked the admin's
-- right on the state before the demotion, and the demotion revoked the
-- creator's links (0535) before the new one was written, so that one stayed
-- active.
--
-- create_project_invite now takes a share lock on the caller's rows that
-- carry their right to manage the project (their membership, then their
-- row in the project's team) before it checks that right. A demotion or
-- removal under way makes it wait and then see the change (refused); one
-- that comes later waits for the link to be written and revokes it with
-- the others. Otherwise as in 0230.

create or replace function public.create_project_invite(
  p_project_id uuid, p_permission text default 'viewer', p_role_label text default 'other',
  p_expires_at timestamptz default null)
returns table (token text, permission text, role_label text, expires_at timestamptz)
language plpgsql volatile security definer set search_path = '' as $$
#variable_conflict use_column
declare
  v_id uuid;
begin
  perform app_private.check_permission_text(p_permission);
  perform 1 from public.memberships m
   where m.project_id = p_project_id and m.user_id = auth.uid() for share;
  perform 1 from public.team_members tm
   where tm.user_id = auth.uid()
     and tm.team_id = (select p.team_id from public.projects p where p.id = p_project_id)
     for share;
  perform app_private.require_project_manager(p_project_id);
  if p_permission = 'admin' then
    raise exception 'invite links never grant the admin permission' using errcode = 'P0001',
      hint = 'Add project admins one by one.';
  end if;
  if p_expires_at is not null and p_expires_at <= now() then
    raise exception 'invite expiry must lie in the future' using errcode = '22023';
  end if;
  insert into public.project_invites (project_id, token, permission, role_label, expires_at, created_by)
  values (p_project_id, app_private.new_link_token(), p_permission, app_private.role_label(p_role_label),
          p_expires_at, auth.uid())
  returning id into v_id;
  return query select i.token, i.permission, i.role_label, i.expires_at
                 from public.project_invites i where i.id = v_id;
end;
$$;
select app_private.signed_in_only('public.create_project_invite(uuid, text, text, timestamptz)');
